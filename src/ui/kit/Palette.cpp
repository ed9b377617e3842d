/*
 * Turns component values into QColor; grey and blackAt both go through rgb, so the narrowing to
 * float happens in one place.
 */
#include "ui/kit/Palette.h"

namespace quorvel {

QColor grey(double g, double opacity) {
    return rgb(g, g, g, opacity);
}

QColor rgb(double red, double green, double blue, double opacity) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue), static_cast<float>(opacity));
}

QColor blackAt(double opacity) {
    return rgb(0, 0, 0, opacity);
}

} // namespace quorvel
