/*
 * Paints a sound's progress bar with its two time labels and works out how tall that strip is. The
 * height and the painting build separately on the same text style and spacing constants, so a
 * change to the layout has to be made in both.
 */
#include "ui/library/ProgressBarView.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

TextStyle timeStyle() {
    return {9, QFont::Medium, grey(0.4)};
}

} // namespace

qreal ProgressBarView::height() {
    return barHeight + spacing + QFontMetricsF(timeStyle().font()).height() + bottomPadding;
}

void ProgressBarView::paint(QPainter& painter, const QRectF& card, qreal top, double progress,
                            double currentTime, double duration) {
    const QRectF bar(card.left() + sidePadding, top, card.width() - 2 * sidePadding, barHeight);
    painter.save();
    painter.setClipPath(smoothRoundedRect(bar, barRadius), Qt::IntersectClip);
    painter.fillRect(bar, grey(0.9));
    // A progress outside 0 to 1 draws an empty or a full bar; on a card 300 wide the bar is 272,
    // so 0.5 fills 136.
    const qreal filled = bar.width() * std::clamp(progress, 0.0, 1.0);
    painter.fillRect(QRectF(bar.left(), bar.top(), filled, bar.height()), ink());
    painter.restore();

    const TextStyle style = timeStyle();
    const qreal lineHeight = QFontMetricsF(style.font()).height();
    const QRectF times(bar.left(), bar.bottom() + spacing, bar.width(), lineHeight);
    style.draw(painter, times, formatTime(currentTime), Qt::AlignLeft | Qt::AlignVCenter);
    style.draw(painter, times, formatTime(duration), Qt::AlignRight | Qt::AlignVCenter);
}

QString ProgressBarView::formatTime(double seconds) {
    // Minutes do not roll over into hours: 3661.9 becomes 3661 whole seconds and reads "61:01".
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

} // namespace quorvel
