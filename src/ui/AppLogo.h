#pragma once

#include <QPainter>
#include <QRectF>

namespace quorvel {

// Where the application logo came from when it was last drawn.
enum class LogoSource { svg, png, asset, placeholder };

// Draws the logo "QuorvelLogo" into `frame`, from the first source that yields an image:
// QuorvelLogo.svg among the resources, then QuorvelLogo.png, then the image compiled into
// the program as ":/QuorvelLogo", each scaled to fit the frame keeping its aspect ratio and
// centred in it; otherwise a placeholder, the frame in the toolkit's standard grey at
// opacity 0.3 with corners of radius 6. The files are looked up on every call, so a logo
// put in place while the program runs shows at the next redraw.
LogoSource drawAppLogo(QPainter& painter, const QRectF& frame);

} // namespace quorvel
