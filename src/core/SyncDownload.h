#pragma once

#include "core/RemoteLibraryStore.h"
#include "core/SyncJournal.h"

#include <QString>
#include <stop_token>

namespace quorvel {

// Brings one file of the store into the sound folder: streamed beside its place and put there
// whole (going on from what a download cut short left), its time set to when it was stored (a
// sound sorts by when it was made, not by when it arrived), recorded in the journal (with
// its next write: SyncJournal::setEntrySoon), and the
// sound's remote mark removed once its audio is here. One download of a file at a time,
// whichever pass or program asks: a lock in the journal's folder (one of a few slots, chosen
// by the name); a second asker waits for the first and then finds the file in place. Blocks;
// throws what the store throws.
class SyncDownload {
public:
    enum class Result { fetched, present };

    static Result fetch(RemoteLibraryStore& store, SyncJournal& journal, const QString& folder,
                        const RemoteObject& object, const std::stop_token& stop);
};

} // namespace quorvel
