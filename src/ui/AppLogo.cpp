/*
 * Paints the logo by trying each source in turn: a helper returns false before it has painted
 * anything, so the next source starts on an untouched frame. The painter belongs to the caller, so
 * state changed here is restored.
 */
#include "ui/AppLogo.h"

#include "platform/AppResources.h"
#include "ui/SmoothRect.h"

#include <QImage>
#include <QSvgRenderer>

namespace quorvel {

namespace {

const QString logoName = QStringLiteral("QuorvelLogo");

// The largest rectangle of `size`'s aspect ratio that fits `frame`, centred in it.
QRectF fitted(const QSizeF& size, const QRectF& frame) {
    // A size without width or height has no aspect ratio to keep, so the whole frame is used.
    // Otherwise a 200 by 100 logo in a 50 by 50 frame becomes 50 by 25 and starts 12.5 below the
    // frame's top.
    if (size.isEmpty())
        return frame;
    const QSizeF scaled = size.scaled(frame.size(), Qt::KeepAspectRatio);
    return {frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
            scaled.width(), scaled.height()};
}

bool drawSvg(QPainter& painter, const QRectF& frame) {
    const QString path = platform::resourcePath(logoName, QStringLiteral("svg"));
    if (path.isEmpty())
        return false;
    QSvgRenderer renderer(path);
    // A file that exists but does not parse as SVG also passes the turn to the next source.
    if (!renderer.isValid())
        return false;
    renderer.render(&painter, fitted(renderer.defaultSize(), frame));
    return true;
}

bool drawImage(QPainter& painter, const QRectF& frame, const QString& path) {
    if (path.isEmpty())
        return false;
    const QImage image(path);
    if (image.isNull())
        return false;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitted(image.deviceIndependentSize(), frame), image);
    painter.restore();
    return true;
}

} // namespace

LogoSource drawAppLogo(QPainter& painter, const QRectF& frame) {
    if (drawSvg(painter, frame))
        return LogoSource::svg;
    if (drawImage(painter, frame, platform::resourcePath(logoName, QStringLiteral("png"))))
        return LogoSource::png;
    if (drawImage(painter, frame, QStringLiteral(":/") + logoName))
        return LogoSource::asset;
    QColor grey(Qt::gray);
    grey.setAlphaF(0.3f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(smoothRoundedRect(frame, 6), grey);
    painter.restore();
    return LogoSource::placeholder;
}

} // namespace quorvel
