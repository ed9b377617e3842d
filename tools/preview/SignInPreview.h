#pragma once

#include <QString>

// Renders the sign-in screen in its states (empty, filled with the focus in a field, an
// error, sign-up mode, the password shown, the minimum size) and the submit button's four
// states, at 1x and 2x, into `folder`. False when a picture could not be written.
bool writeSignInPreviews(const QString& folder);
