#pragma once

#include <QPalette>

namespace quorvel {

// The colours of the light scheme in which the interface is always drawn, whatever the
// desktop's theme: dark text on white and light greys, the ink colour for highlights.
QPalette lightPalette();

// Puts the whole application into the light look: the Fusion style (which draws from the
// palette alone, not from the desktop's theme) and lightPalette(). Needs the QApplication;
// call it before the first window is built.
void applyLightAppearance();

} // namespace quorvel
