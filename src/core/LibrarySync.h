#pragma once

#include "core/RemoteLibraryStore.h"
#include "core/SyncJournal.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace quorvel {

// One sync pass between the signed-in user's sounds in the sound folder and their remote
// folder. Offline first: the folder is the truth this machine works with, the journal
// remembers what both sides had in common, and a pass brings the two together:
//
// - a sound only here is uploaded (its audio, then its sidecar), one file at a time;
// - a sound only in the store is fetched, every sidecar first (so its card can show), then
//   the audio files newest first, two at a time, each into place only when whole;
// - a sound deleted in the store (known to both sides before) goes to the desktop's trash;
// - a sound deleted here loses its remote copy once the undo time since the deletion was
//   first seen is over (an undo within it keeps both);
// - a file here and a different file in the store under one name are never merged: the
//   sound here is renamed with a suffix ("-2", "-3", ...) and both are kept on both sides
//   (the journal holds the rename from before its first file is renamed until after its
//   last, and the next pass finishes a rename a crash cut in two).
//
// A sound only in the store shows here as soon as its sidecar has come down: a remote mark
// beside the sidecar (SyncFiles) lists it as a card whose audio is not on this disk yet, and
// its audio follows in the same pass, or at once when it is played (`fetch`).
//
// Unchanged files are never sent twice: each file's SHA-256 is kept in the journal (and
// compared with the store's MD5 tag where the store gives one). A store that cannot be
// reached ends the pass as "offline" with what waits counted, one that stays busy or failing
// (429, 5xx) after a few tries as "unavailable"; a refusal of the user after
// renewing the token ends it as "refused" and nothing more is tried. The pass blocks; it
// belongs on a worker (BackgroundTasks).
class LibrarySync {
public:
    struct Options {
        QString folder;
        QString userEmail;
        QString journalPath;
        // How long a sound deleted here keeps its remote copy (the time to undo the delete).
        std::chrono::milliseconds undoTime{std::chrono::seconds(30)};
        // Now; the system clock unless a test moves time on.
        std::function<QDateTime()> clock;
        // Called at the points of a pass where a crash is tested ("renames recorded",
        // "renamed <file name>"); none in the application.
        std::function<void(const QString& point)> checkpoint;
    };

    struct Progress {
        enum class Step { uploading, downloading };
        Step step = Step::uploading;
        QString name;
        // One-based index of the file among the `count` of its step in this pass.
        int index = 0;
        int count = 0;
    };
    using ProgressSink = std::function<void(const Progress&)>;

    struct Summary {
        // "synced", "offline", "unavailable" (the store stayed busy or failing), "refused",
        // "failed", or "busy" when another process runs a pass on the same journal (this one
        // then does nothing).
        QString outcome = QStringLiteral("synced");
        // The store's or the transport's text when the pass did not end synced.
        QString detail;
        int uploaded = 0;
        int downloaded = 0;
        int removedRemotely = 0;
        int trashedHere = 0;
        int renamed = 0;
        // Requests sent again because the store was busy or failing (429, 5xx).
        int retried = 0;
        // Changes still to go out or come in (deletions within their undo time included).
        int waiting = 0;
        // Files a pass passed over, with why.
        QStringList skipped;
    };

    LibrarySync(Options options, std::shared_ptr<RemoteLibraryStore> store);

    const QString& journalPath() const { return m_options.journalPath; }

    // One pass; records its outcome in the journal.
    Summary runPass(std::stop_token stop, const ProgressSink& progress = {});
    // What waits to go out, from the folder and the journal alone (no request is sent).
    int waitingChanges() const;

    // Brings the audio of a sound only in the store (its card is listed from its sidecar and
    // remote mark) into place at `audioPath` now, whether or not a pass runs: a pass that is
    // downloading it already is waited for. Blocks; throws what the store throws, and a
    // `platform::Failure` when the sound is not waiting for its audio.
    void fetch(const QString& audioPath, std::stop_token stop);

    // The journal of `userId` for the sound folder `folder` and the remote store `store` (any
    // text naming the project and bucket: another store starts with a journal of its own, so
    // an empty new bucket never reads as every sound deleted). It lives in the user's data
    // folder ("Quorvel/sync/<user id>/<folder and store>"), never among the sounds; none
    // when `userId` is no plain identifier.
    static std::optional<QString> journalPathFor(const QString& folder, const QString& userId,
                                                 const QString& store = {});

    // The library header's words for a pass's outcome or one under way.
    static QString statusText(const QString& outcome, int waiting);
    static QString progressText(const Progress& progress);

private:
    Options m_options;
    std::shared_ptr<RemoteLibraryStore> m_store;
    SyncJournal m_journal;
};

} // namespace quorvel
