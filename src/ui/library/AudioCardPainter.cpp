/*
 * Lays out, hit-tests and paints a card from its rectangle, its record and a CardState; it keeps
 * no state of its own beyond caches of glyph images and text labels. The rectangle functions are
 * the one source of geometry: painting and partAt both use them, so what is drawn and what answers
 * the pointer stay together. The action buttons are chained from the right edge, and the info area
 * takes what is left between them and the play button. A card is painted from back to front:
 * shadow, white body, content, border, focus ring. Cards of a run hand their content and hit test
 * to RunCardPainter.
 */
#include "ui/library/AudioCardPainter.h"

#include "core/AudioFileListModel.h"
#include "core/ProjectFit.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"
#include "ui/library/CardText.h"
#include "ui/library/ProgressBarView.h"
#include "ui/library/RunCardPainter.h"
#include "ui/library/WaveformPainter.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

constexpr qreal tagRadius = 3;
constexpr qreal tagPaddingX = 6;
constexpr qreal tagPaddingY = 2;
constexpr qreal dotSize = 4;
constexpr qreal dotSpacing = 3;

// The glyphs of a card, each rendered once per colour, size and pixel ratio and stamped from
// then on: filling their outlines on every paint would cost more than the rest of the card.
enum class Glyph { play, pause, clock, trash, save, take };

// Whatever changes the pixels of a stamp must be part of this key, in the comparison as well as in
// the hash; a field left out would give one icon the image of another.
struct StampKey {
    Glyph glyph;
    QRgb colour;
    int side; // device pixels
    bool operator==(const StampKey&) const = default;
};

size_t qHash(const StampKey& key, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(key.glyph), key.colour, key.side);
}

// A new glyph needs its own case here, since whatever leaves the switch gets the save icon.
QPainterPath outline(Glyph glyph) {
    switch (glyph) {
    case Glyph::play:
        return icons::playFill();
    case Glyph::pause:
        return icons::pauseFill();
    case Glyph::clock:
        return icons::clock();
    case Glyph::trash:
        return icons::trash();
    case Glyph::take:
        return icons::waveform();
    case Glyph::save:
        break;
    }
    return icons::squareAndArrowDown();
}

void stampIcon(QPainter& painter, Glyph glyph, const QRectF& rect, const QColor& colour) {
    // Shared by every card and never emptied; it stays small because cards use few colours and
    // sizes. It has no lock, so cards must be painted on one thread.
    static QHash<StampKey, QImage> stamps;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const qreal side = std::min(rect.width(), rect.height());
    // The side is rounded up to whole pixels: 10 points at ratio 1.25 are 12.5 pixels, so the
    // stamp is 13 wide and nothing of the glyph is cut off.
    const StampKey key{glyph, colour.rgba(), static_cast<int>(std::ceil(side * ratio))};
    auto found = stamps.constFind(key);
    if (found == stamps.cend()) {
        QImage image(key.side, key.side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is given its ratio and copied
            // into the hash. The icon is drawn in raw pixels here, as the ratio is not set yet.
            QPainter stamp(&image);
            icons::drawIcon(stamp, outline(glyph), QRectF(0, 0, key.side, key.side), colour);
        }
        image.setDevicePixelRatio(ratio);
        found = stamps.insert(key, image);
    }
    // On whole device pixels, so the stamp is copied rather than resampled.
    const QPointF centre = rect.center() * ratio;
    // The centre is taken to device pixels, rounded there and brought back. For a centre at 33,
    // ratio 1.25 and a side of 13: 41.25 less 6.5 is 34.75, rounded to 35, which is 28 points.
    // This holds as long as the painter's own translation is a whole number of pixels.
    const QPointF topLeft(std::round(centre.x() - key.side / 2.0) / ratio,
                          std::round(centre.y() - key.side / 2.0) / ratio);
    painter.drawImage(topLeft, *found);
}

// The lifted form has the larger radius at the same offset, and shadowReach relies on that: a
// resting form that reached further would be cut off at the margins.
Shadow cardShadow(bool lifted) {
    return lifted ? Shadow{blackAt(0.08), 8, QPointF(0, 2)}
                  : Shadow{blackAt(0.04), 4, QPointF(0, 2)};
}

// A text style with its font and metrics made once: building fonts and metrics for every
// label of every card would cost more than drawing them.
struct Label {
    // The members are initialised in the order they are declared, so the font must stay declared
    // before the metrics made from it.
    explicit Label(const TextStyle& style)
        : colour(style.colour)
        , font(style.font())
        , metrics(font) {}

    qreal height() const { return metrics.height(); }
    qreal width(const QString& text) const { return metrics.horizontalAdvance(text); }
    QString elided(const QString& text, qreal width) const {
        // The width is kept from going below zero, as a narrow card can leave less than no room.
        return metrics.elidedText(text, Qt::ElideRight, std::max<qreal>(0, width));
    }
    void draw(QPainter& painter, const QRectF& rect, const QString& text,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
              std::optional<QColor> tint = std::nullopt) const {
        painter.setFont(font);
        painter.setPen(tint.value_or(colour));
        painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), text);
    }

    QColor colour;
    QFont font;
    QFontMetricsF metrics;
};

// Like the two labels below, made at the first call and kept, so the application object must exist
// and the fonts be registered by then. A later change of font or colour does not reach it.
const Label& titleLabel() {
    static const Label label(TextStyle{13, QFont::Medium, ink()});
    return label;
}

const Label& lengthLabel() {
    static const Label label(TextStyle{10, QFont::Medium, grey(0.5)});
    return label;
}

const Label& tagLabel() {
    static const Label label(TextStyle{9, QFont::Medium, grey(0.4)});
    return label;
}

// The title row of the info area: the title over its second line of length and tags, the two
// centred together beside the play button.
QRectF titleRow(const QRectF& area) {
    const qreal titleHeight = titleLabel().height();
    const qreal tagHeight = tagLabel().height() + 2 * tagPaddingY;
    const qreal metaHeight = std::max(tagHeight, lengthLabel().height());
    const qreal top = area.center().y() - (titleHeight + 4 + metaHeight) / 2;
    return {area.left(), top, area.width(), titleHeight};
}

// A tag: its text on a small grey rounded rectangle, at most `room` wide (a text too long for
// it is elided; no tag at all when not even a few letters fit); returns its width.
qreal paintTag(QPainter& painter, const QPointF& topLeft, const QString& wholeText, bool hasValue,
               qreal room) {
    const Label& label = tagLabel();
    // The padding takes 12 of the room, so a tag needs at least 24 points to appear at all. Room
    // below zero, once earlier tags have used up the line, ends here as well.
    const qreal textRoom = room - 2 * tagPaddingX;
    if (textRoom < 12)
        return 0;
    // The width is rounded up in this test as it is for the box below, so a text that passes whole
    // also gets a box that fits within the room.
    const QString text = std::ceil(label.width(wholeText)) <= textRoom
                             ? wholeText
                             : label.elided(wholeText, textRoom);
    const QRectF box(topLeft, QSizeF(std::ceil(label.width(text)) + 2 * tagPaddingX,
                                     label.height() + 2 * tagPaddingY));
    painter.fillPath(smoothRoundedRect(box, tagRadius), grey(0.94));
    label.draw(painter, box, text, Qt::AlignCenter, hasValue ? grey(0.4) : grey(0.6));
    return box.width();
}

// The card's shadow, drawn only where the card does not cover it: a band above, one below and
// a strip at each side. Blending the whole image would spend most of its time under the
// opaque card.
void drawCardShadow(QPainter& painter, const QRectF& card, const Shadow& shadow) {
    // For a lifted card with radius 8 this is 3 * 8 + 1 = 25 points on each side, measured from
    // the card as moved by the shadow's offset.
    const qreal reach = std::ceil(3 * shadow.radius) + 1;
    const QRectF outer = card.translated(shadow.offset).adjusted(-reach, -reach, reach, reach);
    // Inside this the card is opaque white (its corners curve within 1.6 radii).
    const qreal corner = std::ceil(1.6 * AudioCardPainter::cornerRadius);
    const QRectF covered = card.adjusted(corner, corner, -corner, -corner);
    // With 16 points taken off each side, a card no more than 32 wide or high has no covered
    // middle to leave out, so its shadow is drawn whole.
    if (covered.isEmpty()) {
        ShadowCache::shared().drawShadow(painter, card, AudioCardPainter::cornerRadius, shadow);
        return;
    }
    // The side strips span only the height of the covered middle, so the four pieces touch but do
    // not overlap; an overlap would blend the translucent shadow twice and show as a darker patch.
    const QRectF pieces[] = {
        {outer.left(), outer.top(), outer.width(), covered.top() - outer.top()},
        {outer.left(), covered.bottom(), outer.width(), outer.bottom() - covered.bottom()},
        {outer.left(), covered.top(), covered.left() - outer.left(), covered.height()},
        {covered.right(), covered.top(), outer.right() - covered.right(), covered.height()}};
    for (const QRectF& piece : pieces) {
        painter.save();
        // Intersecting keeps the clip the caller has set; replacing it would let the shadow paint
        // outside the region being updated. The save and restore around it undo one piece's clip
        // before the next.
        painter.setClipRect(piece, Qt::IntersectClip);
        ShadowCache::shared().drawShadow(painter, card, AudioCardPainter::cornerRadius, shadow);
        painter.restore();
    }
}

} // namespace

// Both the height of the card and the painting of the bar depend on this answer. A paused sound
// with a position above 0 still counts, so its card does not shrink on pause.
bool AudioCardPainter::showsProgress(const CardState& state) {
    return !state.isProcessing && (state.isPlaying || state.currentTime > 0);
}

qreal AudioCardPainter::height(bool withProgress) {
    return rowHeight + (withProgress ? ProgressBarView::height() : 0);
}

QMargins AudioCardPainter::shadowReach() {
    // Margins are taken from the lifted form even for a resting card, so they do not change on
    // hover.
    return quorvel::shadowReach(cardShadow(true));
}

QRectF AudioCardPainter::playButtonRect(const QRectF& card) {
    return {card.left() + rowPadding, card.top() + rowTopBottom, playButtonSize, playButtonSize};
}

// The first link in the chain of action buttons. It is centred on the row and not on the card, so
// the buttons keep their place when the progress bar makes the card taller. On a card ending at x
// = 400 the grip starts at 362, save at 330, delete at 298 and take at 266.
QRectF AudioCardPainter::dragGripRect(const QRectF& card) {
    const qreal centreY = card.top() + rowHeight / 2;
    return {card.right() - rowPadding - actionSize, centreY - actionSize / 2, actionSize,
            actionSize};
}

QRectF AudioCardPainter::saveButtonRect(const QRectF& card) {
    return dragGripRect(card).translated(-(actionSize + actionSpacing), 0);
}

QRectF AudioCardPainter::deleteButtonRect(const QRectF& card) {
    return saveButtonRect(card).translated(-(actionSize + actionSpacing), 0);
}

// Gives a place whether or not the card has a take; callers decide by hasTake whether it counts.
QRectF AudioCardPainter::takeButtonRect(const QRectF& card) {
    return deleteButtonRect(card).translated(-(actionSize + actionSpacing), 0);
}

CardPart AudioCardPainter::partAt(const QRectF& card, const QPointF& point, bool processing,
                                  bool hasTake) {
    if (!card.contains(point))
        return CardPart::none;
    // A run's card has other parts in other places, so none of the rectangles below may be tested
    // for it.
    if (processing)
        return RunCardPainter::partAt(card, point);
    const QRectF play = playButtonRect(card);
    // The play button is a circle, so the distance to its centre decides: within 21 points it is
    // hit, while the corners of its square are not.
    if (QLineF(play.center(), point).length() <= play.width() / 2)
        return CardPart::playButton;
    if (hasTake && takeButtonRect(card).contains(point))
        return CardPart::takeButton;
    if (deleteButtonRect(card).contains(point))
        return CardPart::deleteButton;
    if (saveButtonRect(card).contains(point))
        return CardPart::saveButton;
    if (dragGripRect(card).contains(point))
        return CardPart::dragGrip;
    // The 8 point gaps between the buttons, the text, the waveform and the progress bar all end
    // here, as does the take button's place on a card without one.
    return CardPart::none;
}

void AudioCardPainter::paint(QPainter& painter, const QRectF& card, const AudioFile& record,
                             const CardState& state) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool processing = state.isProcessing;
    // A playing card stays lifted without the pointer over it.
    drawCardShadow(painter, card, cardShadow(state.isHovered || state.isPlaying));
    painter.fillPath(smoothRoundedRect(card, cornerRadius), Qt::white);

    if (processing) {
        RunCardPainter::paintContent(painter, card, record, state);
    } else {
        paintMainContent(painter, card, record, state);
        if (showsProgress(state)) {
            // A length of 0 means it is not known yet; the bar then stands at its start instead of
            // dividing by zero.
            const double progress = state.duration > 0 ? state.currentTime / state.duration : 0;
            ProgressBarView::paint(painter, card, card.top() + rowHeight, progress,
                                   state.currentTime, state.duration);
        }
    }

    qreal borderWidth = 1;
    QColor border = grey(0.92);
    if (processing) {
        borderWidth = 1.5;
        // A run that has ended but still has a card gets the reddish border; one still going gets
        // a translucent dark one.
        border = state.run.hasEnded() ? rgb(0.9, 0.7, 0.7) : grey(0.2, 0.3);
    } else if (state.isPlaying) {
        borderWidth = 1.5;
        border = grey(0.145, 0.15);
    }
    // Stroked after the content, so that nothing painted inside the card covers its edge.
    painter.strokePath(smoothRoundedBorder(card, cornerRadius, borderWidth),
                       QPen(border, borderWidth));
    if (state.isFocused)
        drawFocusRing(painter, card, cornerRadius);
    // Undoes the antialiasing hint as well as the pens, brushes and fonts that the parts above
    // leave set.
    painter.restore();
}

void AudioCardPainter::paintMainContent(QPainter& painter, const QRectF& card,
                                        const AudioFile& record, const CardState& state) {
    const bool playing = state.isPlaying;
    const QRectF play = playButtonRect(card);
    // Painted before the circle, which then covers its middle; it is three times as strong while
    // the sound plays.
    ShadowCache::shared().drawShadow(painter, play, -1,
                                     {blackAt(playing ? 0.15 : 0.05), 4, QPointF(0, 2)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(playing ? ink() : grey(0.96));
    painter.drawEllipse(play);
    icons::drawIcon(painter, playing ? icons::pauseFill() : icons::playFill(),
                    icons::symbolRect(play.center(), 13), playing ? QColor(Qt::white) : grey(0.2));

    paintInfo(painter, infoArea(card, state.hasTake), record, state);
    paintActions(painter, card, state);
}

QRectF AudioCardPainter::infoArea(const QRectF& card, bool hasTake) {
    const QRectF play = playButtonRect(card);
    const qreal left = play.right() + rowSpacing;
    // The room ends at the leftmost button the card really shows. On a card from 0 to 400 the area
    // runs from 70 to 284, or only to 252 with a take. A card too narrow for its buttons gives a
    // width of 0, not a negative one.
    const qreal right =
        (hasTake ? takeButtonRect(card) : deleteButtonRect(card)).left() - rowSpacing;
    return {left, play.top(), std::max<qreal>(0, right - left), playButtonSize};
}

QRectF AudioCardPainter::waveformRect(const QRectF& card, bool hasTake) {
    return waveformIn(infoArea(card, hasTake));
}

QRectF AudioCardPainter::waveformIn(const QRectF& area) {
    const QRectF row = titleRow(area);
    // The share is held between the limits first, and then to the area itself. 214 points give
    // 64.2; 182 give 54.6, raised to 56; an area of only 40 gives 40, so the waveform does not run
    // over the play button.
    const qreal width =
        std::min(area.width(), std::clamp(area.width() * waveformShare, minimumWaveformWidth,
                                          maximumWaveformWidth));
    return {area.right() - width, row.top(), width, row.height()};
}

QColor AudioCardPainter::waveformColour() {
    return grey(0.72);
}

QColor AudioCardPainter::playedWaveformColour() {
    return grey(0.3);
}

void AudioCardPainter::paintInfo(QPainter& painter, const QRectF& area, const AudioFile& record,
                                 const CardState& state) {
    const Label& title = titleLabel();
    const Label& length = lengthLabel();
    const QRectF row = titleRow(area);
    const qreal titleHeight = row.height();
    const qreal tagHeight = tagLabel().height() + 2 * tagPaddingY;
    // The same sum as in titleRow, which centred the block by it.
    const qreal metaHeight = std::max(tagHeight, length.height());
    const qreal top = row.top();

    // The waveform at the end of the title's line; the title takes the room left of it.
    const QRectF wave = waveformIn(area);
    if (state.peaks != nullptr) {
        // Minus 1 stands for no position at all, as opposed to 0, the very start. At 30 of 120
        // seconds the played part is 0.25; the clamp covers a position that runs past the stated
        // length.
        const double played = showsProgress(state) && state.duration > 0
                                  ? std::clamp(state.currentTime / state.duration, 0.0, 1.0)
                                  : -1;
        WaveformPainter::paint(painter, wave, *state.peaks, played, waveformColour(),
                               playedWaveformColour(), WaveformPainter::gainToPeak(*state.peaks));
    }
    // The waveform's room is kept free even while its peaks are not known, so the title does not
    // jump or get cut anew when they arrive.
    const qreal titleWidth = std::max<qreal>(0, wave.left() - rowSpacing - area.left());
    title.draw(painter, QRectF(area.left(), top, titleWidth, titleHeight),
               CardText::elidedTitle(record, title.metrics, titleWidth));

    const qreal metaTop = top + titleHeight + 4;
    const qreal metaCentre = metaTop + metaHeight / 2;
    // x runs along the second line: each item starts where the last one ended plus a gap of 8, and
    // is given only the room still left up to the area's right edge.
    qreal x = area.left();
    painter.save();
    // The clock and the length are not elided, so on a narrow card only this clip keeps them from
    // running into the buttons.
    painter.setClipRect(QRectF(area.left(), metaTop, area.width(), metaHeight));
    const QPointF tagTop(0, metaCentre - tagHeight / 2);
    if (!state.remoteStatus.isEmpty()) {
        // No length to tell before the audio is here: where it is instead.
        x += paintTag(painter, QPointF(x, tagTop.y()), state.remoteStatus, true, area.right() - x) +
             8;
    } else {
        const QRectF clock = icons::symbolRect(QPointF(x + 6, metaCentre), 10);
        stampIcon(painter, Glyph::clock, clock, length.colour);
        x = clock.right() + 4;
        const QString time = ProgressBarView::formatTime(state.duration);
        const qreal timeWidth = length.width(time);
        length.draw(painter, QRectF(x, metaTop, timeWidth + 1, metaHeight), time);
        x += timeWidth + 8;
    }

    const ProjectFit fit = ProjectFit::of(record, state.project);
    // Decides only how strongly the tempo tag is written; the tag itself is painted either way.
    // With a project on it is strong when the fit changes the tempo, otherwise when the record has
    // a tempo.
    const bool hasTempo = state.project.on ? fit.changesTempo() : record.extractedBPM().has_value();
    x += paintTag(painter, QPointF(x, tagTop.y()),
                  state.project.on ? fit.tempoText() : CardText::tempoTagText(record), hasTempo,
                  area.right() - x) +
         8;
    // A sound without a key has no key tag (an empty one would say nothing).
    const auto key =
        state.project.on && fit.sourceKey ? std::optional(fit.keyText()) : record.extractedKey();
    if (key)
        x += paintTag(painter, QPointF(x, tagTop.y()), *key, true, area.right() - x) + 8;
    if (const QString loop = CardText::loopTagText(record); !loop.isEmpty())
        x += paintTag(painter, QPointF(x, tagTop.y()), loop, true, area.right() - x) + 8;
    // When it was made, so that two runs of one prompt can be told apart.
    if (record.createdAt.isValid())
        paintTag(painter, QPointF(x, tagTop.y()),
                 CardText::createdText(record.createdAt, QDateTime::currentDateTime()), true,
                 area.right() - x);
    painter.restore();
}

void AudioCardPainter::paintActions(QPainter& painter, const QRectF& card, const CardState& state) {
    painter.save();
    // Applies to the icons up to the restore below. stateWithoutPeaks sets a hovered part only on
    // a hovered card, so the highlight colours show at full strength.
    painter.setOpacity(state.isHovered || state.isPlaying ? 1.0 : 0.5);
    const QRectF remove = deleteButtonRect(card);
    stampIcon(painter, Glyph::trash, icons::symbolRect(remove.center(), 12),
              state.hoveredPart == CardPart::deleteButton ? rgb(0.9, 0.3, 0.3) : grey(0.5));
    const QRectF save = saveButtonRect(card);
    stampIcon(painter, Glyph::save, icons::symbolRect(save.center(), 12),
              state.hoveredPart == CardPart::saveButton ? ink() : grey(0.5));
    if (state.hasTake) {
        const QRectF take = takeButtonRect(card);
        stampIcon(painter, Glyph::take, icons::symbolRect(take.center(), 13),
                  state.hoveredPart == CardPart::takeButton ? ink() : grey(0.5));
    }
    painter.restore();

    // The grip keeps full opacity: three rows of two dots.
    const QRectF grip = dragGripRect(card);
    // The grid is 2 * 4 + 3 = 11 wide and 3 * 4 + 2 * 3 = 18 high, which leaves 6.5 and 3 points
    // of the 24 point grip free on each side. The whole square answers the pointer, not just the
    // dots.
    const qreal gridWidth = 2 * dotSize + dotSpacing;
    const qreal gridHeight = 3 * dotSize + 2 * dotSpacing;
    const QPointF origin(grip.center().x() - gridWidth / 2, grip.center().y() - gridHeight / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(state.hoveredPart == CardPart::dragGrip ? grey(0.4) : grey(0.7));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            painter.drawEllipse(QRectF(origin.x() + column * (dotSize + dotSpacing),
                                       origin.y() + row * (dotSize + dotSpacing), dotSize,
                                       dotSize));
        }
    }
}

} // namespace quorvel
