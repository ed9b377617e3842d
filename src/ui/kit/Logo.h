#pragma once

#include "ui/kit/Palette.h"

#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <memory>

class QSvgRenderer;

namespace quorvel {

// The product's logo, found by name in this order, the first that reads as an image winning:
// the resource QuorvelLogo.svg, the resource QuorvelLogo.png (both in the resources
// folder), the image built into the program (":/QuorvelLogo.png"); without any of them a
// placeholder is drawn in its place.
class Logo {
public:
    enum class Source { svg, png, asset, placeholder };

    // Looks the logo up afresh.
    static Logo load();

    Source source() const { return m_source; }

    // Draws the logo fitted into `box` with its aspect ratio kept and centred there; the
    // placeholder fills the whole box with `placeholderColour`, its corners rounded by
    // `placeholderRadius` (the sign-in screen's is a plain grey 0.5 rectangle at opacity 0.3,
    // the header bar's uses the toolkit's grey with corners of radius 6).
    void draw(QPainter& painter, const QRectF& box,
              const QColor& placeholderColour = grey(0.5, 0.3), qreal placeholderRadius = 0) const;

    // The logo as a window icon (empty for the placeholder).
    QIcon icon() const;

private:
    Source m_source = Source::placeholder;
    QString m_path;
    std::shared_ptr<QSvgRenderer> m_svg;
    QImage m_image;
};

} // namespace quorvel
