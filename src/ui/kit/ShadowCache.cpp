/*
 * Draws blurred shapes from images kept under a key of everything that affects their pixels. Both
 * draw calls build such a key, fetch or render the image through silhouette, and place it so that
 * the blur's margin falls outside the shape. Position and shadow offset stay out of the key, so
 * moving a shape reuses its image.
 */
#include "ui/kit/ShadowCache.h"

#include "ui/kit/GaussianBlur.h"
#include "ui/kit/SmoothRect.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Blurs wider than this (in device pixels) are computed on a smaller image and enlarged. A
// blur still this wide on the smaller image enlarges to within one level (of 255) of the full
// computation, at an eighth of the work of twice the width.
constexpr qreal largestDirectBlur = 4;

} // namespace

// Colours are hashed at 8 bits a channel but compared at 16, so near-equal colours may share a
// hash and still get separate images.
size_t qHash(const ShadowCache::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.width, key.height, key.cornerRadius, key.colour.toArgb32(),
                      key.blur, key.pixelRatio);
}

ShadowCache::ShadowCache(int capacity)
    : m_images(capacity) {
}

ShadowCache& ShadowCache::shared() {
    static ShadowCache cache;
    return cache;
}

void ShadowCache::drawShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius,
                             const Shadow& shadow) {
    if (shadow.colour.alpha() == 0 || shape.isEmpty())
        return;
    const int reach = static_cast<int>(std::ceil(3 * std::max<qreal>(0, shadow.radius)));
    const Key key{shape.width(),          shape.height(), cornerRadius,
                  shadow.colour.rgba64(), shadow.radius,  painter.device()->devicePixelRatioF()};
    const QImage image = silhouette(key, reach);
    painter.drawImage(shape.topLeft() + shadow.offset - QPointF(reach, reach), image);
}

void ShadowCache::drawBlurredEllipse(QPainter& painter, const QPointF& centre, const QSizeF& size,
                                     const QColor& colour, qreal blurRadius) {
    if (colour.alpha() == 0 || size.isEmpty())
        return;
    const int reach = static_cast<int>(std::ceil(3 * std::max<qreal>(0, blurRadius)));
    // The radius of -1 marks an ellipse for render.
    const Key key{size.width(),    size.height(), -1,
                  colour.rgba64(), blurRadius,    painter.device()->devicePixelRatioF()};
    const QImage image = silhouette(key, reach);
    const QPointF topLeft(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    painter.drawImage(topLeft - QPointF(reach, reach), image);
}

QImage ShadowCache::silhouette(const Key& key, int reach) {
    if (const QImage* cached = m_images.object(key))
        return *cached;
    const QImage image = render(key, reach);
    ++m_renders;
    // Images share their pixels, so the copy kept in the cache costs no second buffer.
    const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes() / (256 * 1024));
    // The cache owns the new copy and may drop it at once if it costs more than the capacity; the
    // returned image stays valid.
    m_images.insert(key, new QImage(image), cost);
    return image;
}

QImage ShadowCache::render(const Key& key, int reach) {
    const qreal ratio = key.pixelRatio;
    const QSizeF logical(key.width + 2 * reach, key.height + 2 * reach);
    const QSize full(static_cast<int>(std::ceil(logical.width() * ratio)),
                     static_cast<int>(std::ceil(logical.height() * ratio)));
    const qreal deviceBlur = key.blur * ratio;
    // A device blur of 10 gives a scale of 0.4: the mask shrinks to 40 percent and is blurred by
    // 4.
    const qreal scale = deviceBlur > largestDirectBlur ? largestDirectBlur / deviceBlur : 1.0;

    QImage mask(QSize(std::max(1, static_cast<int>(std::ceil(full.width() * scale))),
                      std::max(1, static_cast<int>(std::ceil(full.height() * scale)))),
                QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner scope ends the painter before the mask is blurred.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio * scale, ratio * scale);
        const QRectF shape(reach, reach, key.width, key.height);
        QPainterPath path;
        if (key.cornerRadius < 0)
            path.addEllipse(shape);
        else
            path = smoothRoundedRect(shape, key.cornerRadius);
        painter.fillPath(path, Qt::black);
    }
    blurAlphaMask(mask, deviceBlur * scale);
    if (scale < 1.0)
        mask = mask.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QImage result(full, QImage::Format_ARGB32_Premultiplied);
    result.fill(QColor::fromRgba64(key.colour));
    {
        QPainter painter(&result);
        // DestinationIn keeps the colour already there and multiplies it by the mask's alpha.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    // Set only after painting, so that the mask above is placed in pixels; from here on the image
    // measures in points.
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace quorvel
