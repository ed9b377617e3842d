/*
 * Paints what a run's card holds and tells which of its buttons lies under a point. paintContent
 * is the way in: it paints the disc, the title, the status line and the stop button, and the
 * private methods choose their look from the run's state. Drawing and partAt take their places
 * from the same two rectangles, so what is seen and what is hit stay together. Movement comes from
 * the animation time in the card state; nothing here keeps a clock or asks for a repaint, so the
 * caller has to paint again with a later time.
 */
#include "ui/library/RunCardPainter.h"

#include "core/AudioFileListModel.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"
#include "ui/library/CardAnimation.h"

#include <QFontMetricsF>
#include <QLineF>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr qreal dotSize = 4;
constexpr qreal dotSpacing = 3;

// The fonts and metrics of the card's two lines, made once.
struct Line {
    // Keeps just the font and its metrics; the style's colour is dropped, and drawLine is given
    // one instead.
    explicit Line(const TextStyle& style)
        : font(style.font())
        , metrics(font) {}
    // Must stay declared before the metrics: members are made in this order, and the metrics are
    // built from this font.
    QFont font;
    QFontMetricsF metrics;
};

const Line& titleLine() {
    // Made on the first call rather than at program start, since a QFont needs the application
    // object to exist.
    static const Line line(TextStyle{13, QFont::Medium, ink()});
    return line;
}

const Line& statusLine() {
    static const Line line(TextStyle{11, QFont::Medium, grey(0.45)});
    return line;
}

void drawLine(QPainter& painter, const Line& line, const QRectF& rect, const QString& text,
              const QColor& colour) {
    // The painter's font has to be the one the metrics measured, or the text would be cut at the
    // wrong width.
    painter.setFont(line.font);
    painter.setPen(colour);
    painter.drawText(
        rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        line.metrics.elidedText(text, Qt::ElideRight, std::max<qreal>(0, rect.width())));
}

// The run is working (neither waiting, held, nor ended): its card pulses.
bool isWorking(const RunCard& run, const QDateTime& now) {
    return !run.hasEnded() && !run.isWaiting() && !run.heldSecondsAt(now);
}

} // namespace

CardPart RunCardPainter::partAt(const QRectF& card, const QPointF& point) {
    const QRectF disc = discRect(card);
    // A round test: on a disc 40 wide a point up to 20 from the centre hits, while the corners of
    // its square miss. It comes first, so the disc wins wherever the two areas overlap. The stop
    // button below answers over its whole rectangle.
    if (QLineF(disc.center(), point).length() <= disc.width() / 2)
        return CardPart::playButton;
    if (stopButtonRect(card).contains(point))
        return CardPart::stopButton;
    return CardPart::none;
}

QColor RunCardPainter::statusColour(const RunCard& run, const QDateTime& now) {
    // The end is tested before the hold, so an ended run is red whatever its hold says.
    if (run.hasEnded())
        return rgb(0.7, 0.3, 0.3);
    if (run.heldSecondsAt(now))
        return rgb(0.7, 0.5, 0.2);
    return grey(0.45);
}

void RunCardPainter::paintContent(QPainter& painter, const QRectF& card, const AudioFile& record,
                                  const CardState& state) {
    // Read once, so that the dots, the status text and its colour are all judged at the same
    // moment.
    const QDateTime now = QDateTime::currentDateTime();
    // A copy, so the stage can be filled in from the card state for the status text without
    // touching the caller's run. paintDisc and paintStopButton are given the state and see the run
    // as it came.
    RunCard run = state.run;
    if (run.stage.isEmpty())
        run.stage = state.stage;
    const QRectF disc = discRect(card);
    paintDisc(painter, disc, state);

    const Line& title = titleLine();
    const Line& status = statusLine();
    const qreal titleHeight = title.metrics.height();
    const qreal statusHeight = status.metrics.height();
    const qreal left = disc.right() + AudioCardPainter::rowSpacing;
    const qreal right = stopButtonRect(card).left() - AudioCardPainter::actionSpacing;
    const qreal width = std::max<qreal>(0, right - left);
    // Centres the two lines and the gap of 5 on the disc. With heights 16 and 13 the block is 34
    // high, so it starts 17 above the disc's centre and the status line's middle falls 10.5 below
    // it.
    const qreal top = disc.center().y() - (titleHeight + 5 + statusHeight) / 2;
    drawLine(painter, title, QRectF(left, top, width, titleHeight),
             AudioFileListModel::title(record), ink());

    const qreal rowCentre = top + titleHeight + 5 + statusHeight / 2;
    qreal textLeft = left;
    // isWorking doesn't ask about a preview, so the dots can still run beside a play button.
    if (isWorking(run, now)) {
        const qreal time = state.animationTime;
        painter.setPen(Qt::NoPen);
        painter.setBrush(grey(0.3));
        for (int dot = 0; dot < 3; ++dot) {
            const qreal fade =
                animation::easeInOut(animation::repeating(time - 0.2 * dot, 0.6, true));
            // Saved and restored around each dot, or its opacity would carry over to the status
            // text and the stop button.
            painter.save();
            painter.setOpacity(1.0 - 0.7 * fade);
            painter.drawEllipse(QRectF(left + dot * (dotSize + dotSpacing), rowCentre - dotSize / 2,
                                       dotSize, dotSize));
            painter.restore();
        }
        // Three dots of 4 and two gaps of 3 take 18; 6 more clear the text, which starts 24 to the
        // right of the title.
        textLeft = left + 3 * dotSize + 2 * dotSpacing + 6;
    }
    drawLine(painter, status,
             QRectF(textLeft, rowCentre - statusHeight / 2, std::max<qreal>(0, right - textLeft),
                    statusHeight),
             run.statusText(now), statusColour(run, now));
    paintStopButton(painter, stopButtonRect(card), state);
}

// The order of the cases decides: an ended run shows its mark even if it has a preview, and a
// preview brings the play button even while the run waits or is held. Only a run that passes all
// three tests gets the pulse and the spinner.
void RunCardPainter::paintDisc(QPainter& painter, const QRectF& disc, const CardState& state) {
    const RunCard& run = state.run;
    painter.setPen(Qt::NoPen);
    if (run.hasEnded()) {
        painter.setBrush(rgb(0.98, 0.95, 0.95));
        painter.drawEllipse(disc);
        icons::drawIcon(painter, icons::exclamationmarkCircleFill(),
                        icons::symbolRect(disc.center(), 16), rgb(0.8, 0.3, 0.3));
        return;
    }
    if (run.hasPreview()) {
        // The full mix plays like a stored sound.
        const bool playing = state.isPlaying;
        ShadowCache::shared().drawShadow(painter, disc, -1,
                                         {blackAt(playing ? 0.15 : 0.05), 4, QPointF(0, 2)});
        painter.setBrush(
            playing ? ink()
                    : (state.hoveredPart == CardPart::playButton ? grey(0.92) : grey(0.96)));
        painter.drawEllipse(disc);
        icons::drawIcon(painter, playing ? icons::pauseFill() : icons::playFill(),
                        icons::symbolRect(disc.center(), 13),
                        playing ? QColor(Qt::white) : grey(0.2));
        return;
    }
    if (run.isWaiting() || run.heldSecondsAt(QDateTime::currentDateTime())) {
        painter.setBrush(grey(0.9));
        painter.drawEllipse(disc);
        icons::drawIcon(painter, icons::clock(), icons::symbolRect(disc.center(), 14), grey(0.45));
        return;
    }
    const qreal time = state.animationTime;
    painter.setBrush(ink());
    painter.drawEllipse(disc);
    // The pulse: grows to 1.2 and fades out, over and over.
    const qreal pulse = animation::easeOut(animation::repeating(time, 1.2, false));
    const qreal scale = 1.0 + 0.2 * pulse;
    // The halo goes over the disc from the same centre. On a disc 40 wide, a pulse of 0.5 gives a
    // scale of 1.1, a halo 44 wide and an opacity of 0.2. The restore brings back full opacity for
    // the spinner.
    painter.save();
    painter.setOpacity(0.4 * (1 - pulse));
    painter.setBrush(grey(0.2));
    const QSizeF grown = disc.size() * scale;
    painter.drawEllipse(
        QRectF(disc.center() - QPointF(grown.width() / 2, grown.height() / 2), grown));
    painter.restore();
    paintSpinner(painter, disc.center(), time);
}

// The small circular activity indicator in its dark form, at 0.6 of its size: eight light
// spokes, the brightest one going round once a second.
void RunCardPainter::paintSpinner(QPainter& painter, const QPointF& centre, qreal time) {
    constexpr int spokes = 8;
    constexpr qreal outer = 16 * 0.6 / 2;
    constexpr qreal inner = outer * 0.45;
    // Steps from spoke to spoke instead of gliding: at 0.5 seconds the lead is spoke 4. The time
    // must not be negative, or the lead would be too.
    const int lead = static_cast<int>(std::floor(time * spokes)) % spokes;
    painter.save();
    painter.translate(centre);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // How many steps ago the lead was on this spoke; adding the count keeps it from going
        // below zero. With the lead on 2, spoke 7 has age 3 and an alpha of 0.7; the oldest, at 7,
        // keeps 0.3.
        const int age = (lead - spoke + spokes) % spokes;
        QPen pen(QColor::fromRgbF(1, 1, 1, static_cast<float>(1.0 - 0.1 * age)), 1.3);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // The quarter turn back puts spoke 0 at the top. As y grows downwards, rising angles run
        // clockwise.
        const qreal angle = spoke * (2 * M_PI / spokes) - M_PI / 2;
        painter.drawLine(QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
    painter.restore();
}

// Stop: a rounded square in a ring; on a failed run's card, the dismiss cross.
void RunCardPainter::paintStopButton(QPainter& painter, const QRectF& rect,
                                     const CardState& state) {
    const bool hovered = state.hoveredPart == CardPart::stopButton;
    if (state.run.hasEnded()) {
        icons::drawIcon(painter, icons::xmarkCircleFill(), icons::symbolRect(rect.center(), 14),
                        hovered ? grey(0.3) : grey(0.6));
        return;
    }
    const QColor colour = hovered ? rgb(0.9, 0.3, 0.3) : grey(0.5);
    painter.save();
    // The ring is outline only and the square fill only, so pen and brush are swapped between the
    // two.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1.5));
    // A radius: the ring is 18 across, plus half the pen's width on either side.
    const qreal ring = 9;
    painter.drawEllipse(rect.center(), ring, ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QRectF square(rect.center() - QPointF(3.5, 3.5), QSizeF(7, 7));
    painter.drawPath(smoothRoundedRect(square, 1.5));
    painter.restore();
}

} // namespace quorvel
