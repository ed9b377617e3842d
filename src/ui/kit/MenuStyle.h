#pragma once

class QMenu;

namespace quorvel {

// Gives `menu` the window's look instead of the platform style's: the screens' face, ink on a
// white panel with a light grey edge and rounded corners, the entry under the pointer or the
// keys on light grey, shortcuts in grey after the entries.
void styleMenu(QMenu& menu);

} // namespace quorvel
