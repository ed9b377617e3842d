/*
 * Runs one sync pass over a sound folder and turns the way it ended into a summary. The work
 * itself is done by SyncPass; runPass holds a lock file beside the journal around it and maps each
 * kind of failure to an outcome word, for which statusText has the header's text. fetch brings
 * down the audio of a single sound without that lock, through the same store and journal.
 */
#include "core/LibrarySync.h"

#include "core/SyncDownload.h"
#include "core/SyncFiles.h"
#include "core/SyncPass.h"
#include "platform/FileLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <memory>
#include <unistd.h>

namespace quorvel {

LibrarySync::LibrarySync(Options options, std::shared_ptr<RemoteLibraryStore> store)
    : m_options(std::move(options))
    , m_store(std::move(store))
    , m_journal(m_options.journalPath) {
    // runPass calls the clock without a check, and calling an empty std::function throws.
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTimeUtc(); };
}

std::optional<QString> LibrarySync::journalPathFor(const QString& folder, const QString& userId,
                                                   const QString& store) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    // The id becomes a directory name in the path below, so an empty id or one with a slash or a
    // dot gives no path.
    if (!plain.match(userId).hasMatch())
        return std::nullopt;
    // The line break keeps folder and store apart: without it "/a" with "bc" and "/ab" with "c"
    // would hash alike. A relative spelling of the folder gives the same key as the absolute one,
    // but symbolic links are not resolved.
    const QByteArray key = QCryptographicHash::hash(
        (QDir(folder).absolutePath() + u'\n' + store).toUtf8(), QCryptographicHash::Sha256);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quorvel/sync/") + userId + u'/' +
           QString::fromLatin1(key.toHex().left(16)) + QStringLiteral("/journal.json");
}

QString LibrarySync::statusText(const QString& outcome, int waiting) {
    if (outcome == u"synced")
        return waiting > 0 ? QStringLiteral("Synced — %1 waiting").arg(waiting)
                           : QStringLiteral("Synced");
    if (outcome == u"offline")
        return QStringLiteral("Offline — %1 waiting").arg(waiting);
    if (outcome == u"unavailable")
        return QStringLiteral("Storage busy — %1 waiting").arg(waiting);
    if (outcome == u"refused")
        return QStringLiteral("Sync is off: the bucket refuses access (policy?)");
    if (outcome == u"off")
        return QStringLiteral("Sync is off on this computer");
    if (outcome == u"never")
        return QStringLiteral("Not synced yet — %1 waiting").arg(waiting);
    if (outcome == u"busy")
        return QStringLiteral("Syncing in another Quorvel program");
    return QStringLiteral("Sync failed — %1 waiting").arg(waiting);
}

QString LibrarySync::progressText(const Progress& progress) {
    return (progress.step == Progress::Step::uploading ? QStringLiteral("Uploading %1 of %2")
                                                       : QStringLiteral("Downloading %1 of %2"))
        .arg(progress.index)
        .arg(progress.count);
}

// Compares keys only. With a, b and c in the folder and b, c and d in the journal, a (new here)
// and d (gone from here) make 2; a sound known to both counts 0 even if its content changed.
int LibrarySync::waitingChanges() const {
    const auto local = syncfiles::localFiles(m_options.folder, m_options.userEmail);
    const QMap<QString, SyncJournal::Entry> known = m_journal.entries();
    int waiting = 0;
    for (auto it = local.cbegin(); it != local.cend(); ++it)
        waiting += known.contains(it.key()) ? 0 : 1;
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        waiting += local.contains(it.key()) ? 0 : 1;
    return waiting;
}

void LibrarySync::fetch(const QString& audioPath, std::stop_token stop) {
    const auto mark = syncfiles::readRemoteMark(audioPath);
    if (!mark) {
        if (QFileInfo::exists(audioPath))
            return;
        throw platform::Failure(QStringLiteral("This sound is not in the storage"));
    }
    // The download is given the synced folder and the mark, not audioPath, so a path elsewhere, a
    // subfolder included, has to be turned away first.
    if (QFileInfo(audioPath).absolutePath() != QDir(m_options.folder).absolutePath())
        throw platform::Failure(QStringLiteral("This sound is not in the synced folder"));
    SyncDownload::fetch(*m_store, m_journal, m_options.folder, *mark, stop);
    m_journal.flush();
}

LibrarySync::Summary LibrarySync::runPass(std::stop_token stop, const ProgressSink& progress) {
    Summary summary;
    // One pass at a time on this journal, whichever process runs it (the window and the
    // companion): a second one finds the lock taken and leaves the work to the first.
    QDir().mkpath(QFileInfo(m_options.journalPath).path());
    const int lock = platform::tryLockFile(QFileInfo(m_options.journalPath).path() +
                                           QStringLiteral("/pass.lock"));
    // Returns before setLastPass, so the outcome recorded in the journal is left to the pass that
    // holds the lock.
    if (lock < 0) {
        summary.outcome = QStringLiteral("busy");
        summary.waiting = waitingChanges();
        return summary;
    }
    // The deleter closes the descriptor on each way out, the rethrown Cancelled included, and only
    // after setLastPass below has run.
    const std::unique_ptr<int, void (*)(int*)> unlock(new int(lock), [](int* held) {
        ::close(*held);
        delete held;
    });
    // Has to follow the lock: another process may have finished a pass since this journal was
    // read, and its entries would be unknown here.
    m_journal.reload();
    SyncPass pass(m_options, *m_store, m_journal, progress, stop);
    try {
        summary = pass.run();
    } catch (const RemoteAccessRefused& refused) {
        summary = pass.summary();
        summary.outcome = QStringLiteral("refused");
        summary.detail = refused.description();
    } catch (const platform::Cancelled&) {
        // A cancelled pass records no outcome: the journal is flushed, but setLastPass is not
        // reached.
        m_journal.flush();
        throw;
    } catch (const RemoteBusy& busy) {
        summary = pass.summary();
        summary.outcome = QStringLiteral("unavailable");
        summary.detail = busy.description();
        summary.waiting = waitingChanges();
    } catch (const platform::TransportError& lost) {
        summary = pass.summary();
        summary.outcome = QStringLiteral("offline");
        summary.detail = lost.description();
        summary.waiting = waitingChanges();
    } catch (const platform::Failure& failure) {
        summary = pass.summary();
        summary.outcome = QStringLiteral("failed");
        summary.detail = failure.description();
        summary.waiting = waitingChanges();
    }
    m_journal.setLastPass({m_options.clock(), summary.outcome, summary.detail, summary.waiting});
    return summary;
}

} // namespace quorvel
