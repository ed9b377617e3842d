/*
 * Picks the first usable logo source and remembers which one it was, so that drawing and the
 * window icon follow the same choice. Loading sets the source, its path and either the renderer or
 * the image together; draw relies on that and uses the member belonging to the source without a
 * null check. If nothing loads, the defaults stand and mean the placeholder.
 */
#include "ui/kit/Logo.h"

#include "platform/AppResources.h"
#include "ui/kit/SmoothRect.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QSvgRenderer>

namespace quorvel {

namespace {

const QString logoName = QStringLiteral("QuorvelLogo");
const QString assetPath = QStringLiteral(":/QuorvelLogo");

QImage readImage(const QString& path) {
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    return reader.read();
}

// The largest rectangle of `size`'s aspect ratio that fits in `box`, centred there.
QRectF fitted(const QSizeF& size, const QRectF& box) {
    if (size.isEmpty())
        return box;
    // A 200 × 100 logo in a 50 × 50 box becomes 50 × 25, placed 12.5 below the box's top.
    const QSizeF scaled = size.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
            scaled.width(), scaled.height()};
}

} // namespace

Logo Logo::load() {
    Logo logo;
    const QString svgPath = platform::resourcePath(logoName, QStringLiteral("svg"));
    if (!svgPath.isEmpty()) {
        auto renderer = std::make_shared<QSvgRenderer>(svgPath);
        // A drawing without a size of its own is passed over, because its aspect ratio could not
        // be kept.
        if (renderer->isValid() && !renderer->defaultSize().isEmpty()) {
            logo.m_source = Source::svg;
            logo.m_path = svgPath;
            logo.m_svg = std::move(renderer);
            return logo;
        }
    }
    // Order is priority. A missing built-in image becomes an empty path, which readImage answers
    // with a null image, as it does for a file that cannot be decoded.
    const std::pair<Source, QString> images[] = {
        {Source::png, platform::resourcePath(logoName, QStringLiteral("png"))},
        {Source::asset, QFile::exists(assetPath) ? assetPath : QString()}};
    for (const auto& [source, path] : images) {
        QImage image = readImage(path);
        if (!image.isNull()) {
            logo.m_source = source;
            logo.m_path = path;
            logo.m_image = std::move(image);
            return logo;
        }
    }
    return logo;
}

void Logo::draw(QPainter& painter, const QRectF& box, const QColor& placeholderColour,
                qreal placeholderRadius) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (m_source) {
    case Source::svg:
        m_svg->render(&painter, fitted(m_svg->defaultSize(), box));
        break;
    case Source::png:
    case Source::asset:
        painter.drawImage(fitted(m_image.size(), box), m_image);
        break;
    case Source::placeholder:
        if (placeholderRadius > 0)
            painter.fillPath(smoothRoundedRect(box, placeholderRadius), placeholderColour);
        else
            painter.fillRect(box, placeholderColour);
        break;
    }
    painter.restore();
}

QIcon Logo::icon() const {
    // The icon draws itself from the file at each size it is asked for.
    return m_path.isEmpty() ? QIcon() : QIcon(m_path);
}

} // namespace quorvel
