#pragma once

#include <QColor>

namespace quorvel {

// Colours in the screens' notation: sRGB components from 0 to 1, a single number g meaning
// the opaque grey (g, g, g), and an optional opacity.
QColor grey(double g, double opacity = 1.0);
QColor rgb(double red, double green, double blue, double opacity = 1.0);
// Black at an opacity: the colour of every shadow on the screens.
QColor blackAt(double opacity);

// The dark ink of titles, selected controls and filled parts.
inline QColor ink() {
    return grey(0.145);
}

} // namespace quorvel
