#pragma once

class QWidget;

namespace quorvel {

// The size and position of the window the user closed last, kept in the user's store
// between runs.
namespace windowGeometry {

// Gives `window` the remembered size and position; false when none is remembered (or it
// does not fit any screen any more).
bool restore(QWidget& window);
// Remembers the size and position of `window`.
void remember(const QWidget& window);

} // namespace windowGeometry

} // namespace quorvel
