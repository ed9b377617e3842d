#pragma once

#include "ui/kit/Shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace quorvel {

// Soft silhouettes rendered once into images and drawn from there on: drop shadows of
// smooth rounded rectangles and circles, and blurred (glowing) ellipses. An image is
// rendered again only when the shape's size, corner radius, colour, blur or the device
// pixel ratio changes. Large blurs are computed at a reduced scale and enlarged, which a
// smooth silhouette cannot tell apart from the full computation.
//
// Use it from the GUI thread only. `shared()` is the cache of the whole window; a widget
// may keep its own.
class ShadowCache {
public:
    explicit ShadowCache(int capacity = 64);

    static ShadowCache& shared();

    // Draws the shadow that the smooth rounded rectangle `shape` (see smoothRoundedRect)
    // casts. A negative corner radius stands for an ellipse filling
    // `shape` (a circle when it is square).
    void drawShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius,
                    const Shadow& shadow);
    // Draws an ellipse of `size` centred at `centre`, filled with `colour` and blurred with
    // the given radius.
    void drawBlurredEllipse(QPainter& painter, const QPointF& centre, const QSizeF& size,
                            const QColor& colour, qreal blurRadius);

    // How many images this cache has rendered so far (a repeated draw renders nothing).
    int renderCount() const { return m_renders; }

private:
    struct Key {
        qreal width;
        qreal height;
        qreal cornerRadius;
        QRgba64 colour;
        qreal blur;
        qreal pixelRatio;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept;

    // The blurred silhouette of the shape, with `reach` points of room on every side.
    QImage silhouette(const Key& key, int reach);
    static QImage render(const Key& key, int reach);

    QCache<Key, QImage> m_images;
    int m_renders = 0;
};

} // namespace quorvel
