/*
 * Paints what an empty library list can show: the moving bars with their words, or the hint for a
 * search without matches. Positions come from static functions, most of them of the list's width,
 * so they can be asked for without painting. The only state is the bars' targets and whether they
 * move, both set by startAnimating; time comes in as an argument, so the same seconds give the
 * same bars until new targets are drawn.
 */
#include "ui/library/EmptyStateView.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"
#include "ui/library/CardAnimation.h"

#include <QFontMetricsF>
#include <QRandomGenerator>

namespace quorvel {

namespace {

const TextStyle& headline() {
    static const TextStyle style{16, QFont::Medium, grey(0.4)};
    return style;
}

const TextStyle& subline() {
    static const TextStyle style{13, QFont::Normal, grey(0.55)};
    return style;
}

} // namespace

void EmptyStateView::startAnimating() {
    for (qreal& target : m_targets)
        target = 20 + 40 * QRandomGenerator::global()->generateDouble();
    m_animate = true;
}

qreal EmptyStateView::barHeight(int bar, qreal seconds) const {
    // Before startAnimating the targets are all zero, so the bars must not swing toward them.
    if (!m_animate)
        return restingHeight;
    // Bar 4 runs 0.4 seconds behind bar 0. With a target of 60, a swing of 0.5 gives 30 + 30 * 0.5
    // = 45; a target under 30 makes the bar shrink instead of grow.
    const qreal swing = animation::easeInOut(animation::repeating(seconds - 0.1 * bar, 0.5, true));
    return restingHeight + (m_targets.at(bar) - restingHeight) * swing;
}

QRectF EmptyStateView::area(qreal width) {
    const qreal height = barBoxHeight + 24 + QFontMetricsF(headline().font()).height() + 10 +
                         QFontMetricsF(subline().font()).height();
    return {0, topSpace, width, height};
}

QRectF EmptyStateView::barsArea(qreal width) {
    // 5 bars of 6 and 4 gaps of 4 make 46 points, so in a list 400 wide they start at x 177.
    const qreal barsWidth = barCount * barWidth + (barCount - 1) * barSpacing;
    return {(width - barsWidth) / 2, topSpace, barsWidth, barBoxHeight};
}

QRect EmptyStateView::barsFrame(qreal width) {
    return barsArea(width).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void EmptyStateView::paint(QPainter& painter, qreal width, qreal seconds,
                           const QRectF& exposed) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, topSpace, width, barBoxHeight);
    qreal x = barsArea(width).left();
    for (int bar = 0; bar < barCount; ++bar) {
        const qreal height = barHeight(bar, seconds);
        // Centred in the box, so a bar grows up and down alike; targets stay within 60, inside the
        // box's 70.
        painter.fillPath(smoothRoundedRect(
                             QRectF(x, box.center().y() - height / 2, barWidth, height), barRadius),
                         grey(0.7));
        x += barWidth + barSpacing;
    }
    // A frame of the bars reaches a pixel past their box, never the words 24 points below
    // it: laying the words out would be most of the frame's cost.
    const qreal wordsTop = box.bottom() + 24;
    // The words start at 200 + 70 + 24 = 294 and barsFrame ends at 271, so a frame that exposes
    // only the bars returns here, with its own restore to match the save above.
    if (exposed.bottom() <= wordsTop) {
        painter.restore();
        return;
    }
    const qreal headlineHeight = QFontMetricsF(headline().font()).height();
    const QRectF first(0, wordsTop, width, headlineHeight);
    headline().draw(painter, first, QStringLiteral("No stems yet"), Qt::AlignCenter);
    subline().draw(painter,
                   QRectF(0, first.bottom() + 10, width, QFontMetricsF(subline().font()).height()),
                   QStringLiteral("Create your first audio to get started"), Qt::AlignCenter);
    painter.restore();
}

namespace {

constexpr qreal noMatchGap = 20;
constexpr qreal noMatchLineGap = 10;
constexpr qreal buttonGap = 18;

} // namespace

// Adds up the same heights and gaps that paintNoMatch steps through; a line or gap added there has
// to be added here too, or the button lands on the words.
qreal EmptyStateView::noMatchButtonTop() {
    return noMatchTop + glassSize + noMatchGap + QFontMetricsF(headline().font()).height() +
           noMatchLineGap + QFontMetricsF(subline().font()).height() + buttonGap;
}

void EmptyStateView::paintNoMatch(QPainter& painter, qreal width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    icons::drawIcon(painter, icons::magnifyingglass(),
                    QRectF((width - glassSize) / 2, noMatchTop, glassSize, glassSize), grey(0.7));
    const qreal headlineHeight = QFontMetricsF(headline().font()).height();
    const QRectF first(0, noMatchTop + glassSize + noMatchGap, width, headlineHeight);
    headline().draw(painter, first, QString::fromLatin1(noMatchHeadline), Qt::AlignCenter);
    subline().draw(
        painter,
        QRectF(0, first.bottom() + noMatchLineGap, width, QFontMetricsF(subline().font()).height()),
        QStringLiteral("Try other words, or fewer of them"), Qt::AlignCenter);
    painter.restore();
}

} // namespace quorvel
