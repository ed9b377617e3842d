/*
 * Renders widgets into images for pixel checks. Points and areas are given in widget coordinates
 * and scaled by the ratio that render stores in the image, so callers use the same numbers at any
 * ratio.
 */
#include "Rendering.h"

#include <QPainter>
#include <cmath>

namespace quorvel::test {

QColor backdrop() {
    return QColor::fromRgbF(0.5f, 0.6f, 0.7f);
}

QImage render(QWidget& widget, qreal pixelRatio) {
    QImage image(widget.size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(backdrop());
    // Without DrawWindowBackground among the flags, whatever the widget leaves unpainted keeps the
    // backdrop.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor colourAt(const QImage& image, const QPointF& point) {
    const qreal ratio = image.devicePixelRatio();
    // Flooring picks the pixel that contains the point: 0.5 at ratio 2 is pixel 1.
    return image.pixelColor(static_cast<int>(std::floor(point.x() * ratio)),
                            static_cast<int>(std::floor(point.y() * ratio)));
}

bool near(const QColor& actual, const QColor& expected, double tolerance) {
    return std::abs(actual.redF() - expected.redF()) <= tolerance &&
           std::abs(actual.greenF() - expected.greenF()) <= tolerance &&
           std::abs(actual.blueF() - expected.blueF()) <= tolerance &&
           std::abs(actual.alphaF() - expected.alphaF()) <= tolerance;
}

QString describe(const QColor& colour) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(colour.redF(), 0, 'f', 3)
        .arg(colour.greenF(), 0, 'f', 3)
        .arg(colour.blueF(), 0, 'f', 3)
        .arg(colour.alphaF(), 0, 'f', 3);
}

int countNear(const QImage& image, const QRectF& area, const QColor& colour, double tolerance) {
    const qreal ratio = image.devicePixelRatio();
    // The area is rounded outwards to whole pixels, then clipped to the image. An area wholly
    // outside becomes empty and counts 0.
    const QRect pixels =
        QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect() & image.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (near(image.pixelColor(x, y), colour, tolerance))
                ++count;
        }
    }
    return count;
}

} // namespace quorvel::test
