#pragma once

#include "core/LibrarySync.h"
#include "core/RemoteLibraryStore.h"
#include "core/SyncFiles.h"
#include "core/SyncJournal.h"

#include <QDir>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <mutex>
#include <stop_token>

namespace quorvel {

// The steps of one sync pass, in order, on what the folder and the store hold when it
// starts: compare the files on both sides, send sounds deleted in the store to the trash,
// rename sounds whose name the store holds for another sound, remove the remote copies of
// sounds deleted here once their undo time is over, upload, download. Each step changes the
// disk or the store first and the journal after. Failures are thrown as they come; the
// caller (LibrarySync) turns them into the pass's outcome.
class SyncPass {
public:
    SyncPass(const LibrarySync::Options& options, RemoteLibraryStore& store, SyncJournal& journal,
             const LibrarySync::ProgressSink& progress, std::stop_token stop);

    // Runs the steps; the counts of what was done.
    LibrarySync::Summary run();
    // What was done so far (also after `run` threw).
    LibrarySync::Summary summary() const;

private:
    using LocalFile = syncfiles::LocalFile;

    // Finishes the renames a pass before this one recorded and did not get to the end of.
    void finishRenames();
    void compare();
    void trashDeletedElsewhere();
    void renameConflicts();
    void removeDeletedHere();
    void upload();
    void download();
    // Downloads `names` of the store, two at a time, counted as files `first` + 1... of
    // `count` in the progress.
    void fetchAll(const QStringList& names, int first, int count);
    // Whether the audio file `name`, not here, waits to come down: the journal knows it as
    // on its way, and its sidecar is here unless the store has none.
    bool awaitsDownload(const QString& name) const;
    void checkpoint(const QString& point) const;

    // Whether the file differs from what was synced under its name.
    bool changedSinceSync(const QString& name, const LocalFile& file) const;
    // Whether the file here holds what the store holds under its name.
    bool sameContent(const QString& name, const LocalFile& file);
    void record(const QString& name, const QString& path, const QString& eTag,
                const QString& sha256);
    void report(const LibrarySync::Progress& step);

    const LibrarySync::Options& m_options;
    RemoteLibraryStore& m_store;
    SyncJournal& m_journal;
    const LibrarySync::ProgressSink& m_progress;
    std::stop_token m_stop;
    QDir m_folder;
    QDateTime m_now;

    QMap<QString, LocalFile> m_local;
    QMap<QString, RemoteObject> m_remote;
    // By base name: sounds to rename, sounds deleted in the store.
    QSet<QString> m_conflicting;
    QSet<QString> m_deletedElsewhere;
    LibrarySync::Summary m_summary;
    int m_retriesBefore = 0;
    std::mutex m_mutex; // the summary's skipped files and the progress sink, from two lanes
};

} // namespace quorvel
