#include "ui/library/WaveformPainter.h"

#include <QPaintDevice>
#include <QTransform>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

using Pieces = QVarLengthArray<QRect, 512>;

// Adds a one-pixel column, widening the last piece instead when it ends where the column
// starts at the same height (runs of silence or of full level become one rectangle).
void addColumn(Pieces& pieces, int x, int top, int height) {
    if (!pieces.isEmpty()) {
        QRect& last = pieces.last();
        if (last.x() + last.width() == x && last.y() == top && last.height() == height) {
            last.setWidth(last.width() + 1);
            return;
        }
    }
    pieces.append(QRect(x, top, 1, height));
}

} // namespace

float WaveformPainter::gainToPeak(const WaveformPeaks& peaks) {
    // Below this the sound is silence (or its dither), not a shape worth blowing up.
    constexpr float silence = 1e-4f;
    float loudest = 0;
    for (const float level : peaks.levels) {
        if (level > loudest) // a level that is not a number is passed over
            loudest = level;
    }
    return loudest > silence && loudest < 1.0f ? 1.0f / loudest : 1.0f;
}

void WaveformPainter::paint(QPainter& painter, const QRectF& area, const WaveformPeaks& peaks,
                            double playedFraction, const QColor& base, const QColor& played,
                            float gain) {
    const std::vector<float>& levels = peaks.levels;
    if (levels.empty() || area.isEmpty())
        return;

    // The columns are laid out in device pixels when the painter only moves and scales (as it
    // does for every view); otherwise in pixels of the paint device's ratio.
    const QTransform world = painter.worldMatrixEnabled() ? painter.worldTransform() : QTransform();
    QTransform toPixels = painter.deviceTransform();
    if (toPixels.type() > QTransform::TxScale || toPixels.m11() <= 0 || toPixels.m22() <= 0) {
        const qreal ratio = painter.device()->devicePixelRatioF();
        toPixels = QTransform::fromScale(ratio, ratio);
    }
    const QRectF pixels = toPixels.mapRect(area);
    const int left = qRound(pixels.left());
    const int top = qRound(pixels.top());
    const int columns = qRound(pixels.right()) - left;
    const int height = qRound(pixels.bottom()) - top;
    if (columns <= 0 || height <= 0)
        return;
    // A fraction that is not a number counts as none.
    const int playedColumns =
        playedFraction >= 0 ? qRound(std::min(playedFraction, 1.0) * columns) : 0;

    // Each column as high as the loudest level it covers (when there are fewer levels than
    // columns, a level covers several), centred: its height keeps the parity of the area's,
    // so it stands exactly in the middle, and is never less than one or two pixels.
    const auto count = static_cast<qint64>(levels.size());
    const int thinnest = height % 2 == 0 ? 2 : 1;
    Pieces basePieces;
    Pieces playedPieces;
    for (int column = 0; column < columns; ++column) {
        const qint64 from = column * count / columns;
        const qint64 to = std::max(from + 1, (column + 1) * count / columns);
        const float level = *std::max_element(levels.begin() + from, levels.begin() + to) * gain;
        const float clamped = level > 0 ? std::min(level, 1.0f) : 0.0f;
        int extent = std::min(height, qRound(clamped * height));
        if ((height - extent) % 2 != 0)
            extent += extent < height ? 1 : -1;
        extent = std::max(extent, thinnest);
        addColumn(column < playedColumns ? playedPieces : basePieces, left + column,
                  top + (height - extent) / 2, extent);
    }

    painter.save();
    // Pixel coordinates from here on: with a transform that only moves, whole-pixel
    // rectangles are filled as they are, without a path or antialiasing.
    painter.setWorldTransform(toPixels.inverted() * world);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    if (!basePieces.isEmpty()) {
        painter.setBrush(base);
        painter.drawRects(basePieces.constData(), int(basePieces.size()));
    }
    if (!playedPieces.isEmpty()) {
        painter.setBrush(played);
        painter.drawRects(playedPieces.constData(), int(playedPieces.size()));
    }
    painter.restore();
}

} // namespace quorvel
