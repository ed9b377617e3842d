#pragma once

class QMenu;
class QWidget;

namespace quorvel {

class LibraryActions;

// The menu of a stored sound's card, as a right click, the Menu key, Shift+F10 or a screen
// reader open it: Play (Stop), Open Take, Save a Copy..., Show in Folder, Copy Path, the
// composer's entries, Delete. Each entry is one of the list's actions on the card's row, which
// it follows while the menu is open. A run's card has its own: Play Full Mix (once the run's
// generated sound can be played), Stop This Run (Dismiss on a failed run's card), Stop All
// Waiting Runs. Null for any other row; the menu deletes itself when it closes.
QMenu* makeCardMenu(LibraryActions& actions, int row, QWidget* parent);

} // namespace quorvel
