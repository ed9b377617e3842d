#pragma once

#include <QString>

namespace quorvel::preview {

// Renders the composer screen into `folder` at 1x and 2x: at its minimum size (just signed
// in, nothing chosen) and at 1440 × 900 (a description, a key and two parts chosen, after a
// refused Create, with three saved sounds), plus the Create button while a run starts. It
// runs in a home of its own against a loopback auth service, so nothing of the user's is
// read or written. Returns the number of images written, or -1 after a failure.
int writeComposerScreens(const QString& folder);

} // namespace quorvel::preview
