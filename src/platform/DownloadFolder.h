#pragma once

#include <QString>
#include <chrono>

namespace quorvel::platform {

// The application's download folder in the system temporary directory: "Quorvel-<uid>",
// made on first use with permissions 0700. The temporary directory is shared by every user
// of the machine, so the folder is per user: another user could otherwise own it (and every
// download of ours would fail), read what we download, or put links in it. A path that is a
// link, not a folder, or owned by someone else fails with `FileError`.
QString downloadFolder();

// The folder this process downloads into: a sub-folder of `downloadFolder()` of its own,
// "run-<pid>-<random>", holding a lock file that the process keeps locked while it lives.
// A process that dies (a crash, kill -9, a power cut) leaves a folder whose lock anybody
// can take, which is how `sweepDownloads` knows it for a leftover. Made on first use.
QString processDownloadFolder();

// Removes what dead processes left in the download folder: the folders of processes that no
// longer hold their lock, and loose files older than `looseAge` (downloads made before
// downloads went into per-process folders). Returns how many entries were removed; never
// fails (a folder that cannot be read is left alone).
int sweepDownloads(std::chrono::seconds looseAge = std::chrono::hours(1));

} // namespace quorvel::platform
