#pragma once

#include <QString>

namespace quorvel::platform {

// The application's download folder in the system temporary directory: "Quorvel-<uid>",
// made on first use with permissions 0700. The temporary directory is shared by every user
// of the machine, so the folder is per user: another user could otherwise own it (and every
// download of ours would fail), read what we download, or put links in it. A path that is a
// link, not a folder, or owned by someone else fails with `FileError`.
QString downloadFolder();

} // namespace quorvel::platform
