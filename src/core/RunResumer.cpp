/*
 * Cleans up after runs whose process died and takes them up again. `resumeDeadRuns` drives the
 * rest: it claims the dead entries, sweeps leftover files, asks the sound service about entries
 * that could not be read, then resumes the claimed runs one after another. The order matters,
 * because the claim's locks show which runs are dead, and the sweep deletes those runs' temporary
 * files, so it has to finish before a resumed run writes new ones. The journal and the generator
 * are both optional, and the steps that need them are skipped without them.
 */
#include "core/RunResumer.h"

#include "core/SoundSidecar.h"
#include "platform/Diagnostics.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace quorvel {

namespace {

// How long a file that no journal entry accounts for must have gone unchanged before `sweep`
// deletes it. A run that starts while the sweep is under way may have files but not yet be among
// the known runs.
constexpr qint64 unknownFileAgeSeconds = 60;
// A run writes its entry just before it asks for its generation and again at every stage
// until its last stem is stored (a long separation takes up to ten minutes); the service's
// clock may differ from ours by a little.
constexpr qint64 runLengthSeconds = 20 * 60;
constexpr qint64 clockMarginSeconds = 2 * 60;

// The generation predictions the sound folder's sidecars name: runs that were stored.
QSet<QString> storedGenerations(const QString& folder) {
    // A sidecar that cannot be read, or that names no generation, adds nothing, so its run can
    // still turn up in the report of `lookForRunOf`.
    QSet<QString> stored;
    const QFileInfoList sidecars =
        QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo& file : sidecars) {
        const auto sidecar = SoundSidecar::read(file.filePath());
        if (sidecar && sidecar->provenance.generationPrediction)
            stored.insert(*sidecar->provenance.generationPrediction);
    }
    return stored;
}

QString stateText(const QString& status) {
    if (status == u"succeeded")
        return QStringLiteral("its sound is ready");
    if (status == u"starting" || status == u"processing")
        return QStringLiteral("its sound is still being made");
    if (status == u"failed")
        return QStringLiteral("it failed");
    if (status == u"canceled")
        return QStringLiteral("it was cancelled");
    return QStringLiteral("its state is not known");
}

} // namespace

RunResumer::RunResumer(GenerationRun::Services services)
    : m_services(std::move(services)) {
}

// Deletes leftover files and returns how many went, downloads included. Without a journal nothing
// is known, and age alone decides about the files in the library folder.
int RunResumer::sweep(const QStringList& deadRunIds) const {
    int removed = platform::sweepDownloads();
    const RunJournal::Known known =
        m_services.journal ? m_services.journal->known() : RunJournal::Known{};
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-unknownFileAgeSeconds);
    const QDir folder(m_services.library.folder());
    // QDir leaves hidden files out unless they are asked for.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        bool leftover = false;
        if (const auto run = SoundLibrary::runOfTemporaryName(name)) {
            // Dead runs are tested first and without an age limit: their entries are still in the
            // journal, so `known` lists them like live ones and would protect their files. A run
            // that is known but not in `deadRunIds` keeps its files, however old.
            leftover = deadRunIds.contains(*run) ||
                       (!known.runIds.contains(*run) && entry.lastModified() < settled);
        } else if (name.endsWith(QStringLiteral("_temp.wav"))) {
            // A copy named by an entry is kept, a dead run's included, so that its resume can
            // still find it. The full paths are compared as text, so both must be spelled alike.
            leftover =
                !known.temporaryCopies.contains(entry.filePath()) && entry.lastModified() < settled;
        }
        // A file that cannot be removed stays where it is and is not counted.
        if (leftover && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

// Only reports: it prints what the service lists for the time around the entry and stores nothing.
void RunResumer::lookForRunOf(const RunJournal::SetAside& entry,
                              const std::stop_token& stop) const {
    if (!m_services.generator)
        return;
    // Each line names the entry it is about.
    const QString about = QFileInfo(entry.path).fileName() + QStringLiteral(": ");
    QList<ListedPrediction> listed;
    try {
        // The window reaches back a whole run length because the entry may last have been written
        // at a late stage, long after its generation was created. An entry written at 12:00 asks
        // for 11:40 to 12:02.
        listed =
            m_services.generator->listPredictions(entry.written.addSecs(-runLengthSeconds),
                                                  entry.written.addSecs(clockMarginSeconds), stop);
    } catch (const platform::Cancelled&) {
        // Being cancelled ends the look-up without a line, unlike a failure, which is told to the
        // user.
        return;
    } catch (const platform::Failure& failure) {
        platform::diagnostic(about +
                             QStringLiteral("the sound service could not be asked for the "
                                            "sounds made around then: ") +
                             failure.description());
        return;
    }
    const QSet<QString> stored = storedGenerations(m_services.library.folder());
    int found = 0;
    for (const ListedPrediction& prediction : std::as_const(listed)) {
        // Generations that a sidecar already names belong to stored runs. With three listed and
        // one of them stored, two lines are printed and then the closing one.
        if (stored.contains(prediction.id))
            continue;
        ++found;
        platform::diagnostic(
            about +
            QStringLiteral("on the sound service, a generation made on %1 may be that run's: "
                           "prediction %2, %3")
                .arg(QLocale::c().toString(prediction.createdAt.toLocalTime(),
                                           QStringLiteral("yyyy-MM-dd HH:mm")),
                     prediction.id, stateText(prediction.status)));
    }
    platform::diagnostic(
        about + (found == 0 ? QStringLiteral("the sound service lists no generation made around "
                                             "then that is not in the library already.")
                            : QStringLiteral("it is not stored by itself: which stems to keep, "
                                             "and for whom, was in the entry that cannot be "
                                             "read.")));
}

QList<RunResumer::Outcome> RunResumer::resumeDeadRuns(const std::stop_token& stop,
                                                      const GenerationRun::Announcements& announce,
                                                      QList<RunJournal::SetAside>* setAside) const {
    QList<Outcome> outcomes;
    if (!m_services.journal) {
        sweep();
        return outcomes;
    }
    QList<RunJournal::SetAside> notTaken;
    // Takes the runs that were generating or separating, the default of `claimDeadRuns`. Waiting
    // entries are left alone, and their identifiers stay known to the sweep.
    auto dead = m_services.journal->claimDeadRuns(&notTaken);
    QStringList deadIds;
    for (const auto& handle : dead)
        deadIds.append(handle->entry().runId);
    sweep(deadIds);
    for (const RunJournal::SetAside& entry : std::as_const(notTaken)) {
        // Only unreadable entries are looked up; refused ones are just passed on to the caller. A
        // stop request skips the remaining look-ups but not the hand-over below.
        if (entry.why == RunJournal::SetAside::Why::unreadable && !stop.stop_requested())
            lookForRunOf(entry, stop);
    }
    // Appends, so what the caller's list already holds is kept.
    if (setAside != nullptr)
        *setAside += notTaken;
    for (auto& handle : dead) {
        Outcome outcome;
        // These are copied before the handle is moved into `resume`, after which `handle` must not
        // be read.
        outcome.runId = handle->entry().runId;
        outcome.prompt = handle->entry().request.prompt;
        outcome.userEmail = handle->entry().request.userEmail;
        // A run not reached gets no outcome. Its handle is destroyed without `remove`, which frees
        // the lock and keeps the entry.
        if (stop.stop_requested())
            break; // the entries not reached stay for a later resume
        outcome.result = GenerationRun::resume(m_services, std::move(handle), announce, stop);
        outcomes.append(outcome);
    }
    return outcomes;
}

} // namespace quorvel
