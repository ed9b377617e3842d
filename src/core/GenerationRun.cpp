#include "core/GenerationRun.h"

#include "core/LoopStems.h"
#include "core/PromptComposer.h"
#include "core/RunResumer.h"
#include "core/SoundSidecar.h"
#include "platform/BackgroundTasks.h"
#include "platform/Diagnostics.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

using Handle = RunJournal::Handle;

// How often a run that ended unfinished after its sound was paid for is taken up again before
// it is given up.
constexpr int maxResumes = 3;
// How long after its creation was sent a prediction may still turn up on the service (a slow
// service makes it late); a look-up that finds nothing sooner waits this long and looks again.
constexpr auto creationSettle = std::chrono::seconds(10);

// One run in progress: its journal entry (once there is one) and the files it must not leave
// behind.
struct RunState {
    const GenerationRun::Services& services;
    const RunRequest& request;
    const GenerationRun::Announcements& announcements;
    std::unique_ptr<Handle> journal;
    QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<QString> downloads;
    QString temporaryCopy;
    GenerationRun::Result result;
    // What the sidecars of the run's stems say of where they come from.
    SoundProvenance provenance;
    // The beat grid of the generated sound, once measured.
    std::optional<BeatGrid> beats;
    // The generation has succeeded: from now on a failure loses paid work unless the run is
    // kept to be resumed.
    bool paid = false;
    // A resumed run may be kept again (it has not been taken up `maxResumes` times).
    bool mayKeep = true;

    void save() {
        if (!journal)
            return;
        QJsonObject object;
        provenance.writeTo(object);
        journal->entry().provenance = object;
        journal->save();
    }
    void announce(GenerationRun::Stage stage) const {
        if (announcements.stageStarted)
            announcements.stageStarted(stage);
    }
    void removeDownloads() {
        for (const QString& path : std::as_const(downloads))
            QFile::remove(path);
        downloads.clear();
    }
};

// Throws unless the generated sound is audio that can be read: a page of the storage host or
// any other body answered for it would otherwise be uploaded and separated, and paid for.
void requireReadableMix(const QUrl& generated) {
    if (const auto problem = SoundLibrary::audioProblem(generated.toLocalFile())) {
        QString cause = *problem;
        cause = cause.remove(QStringLiteral("the download is not readable audio")).trimmed();
        throw platform::FileError(QStringLiteral("The generated sound is not readable audio") +
                                  (cause.isEmpty() ? QString() : u' ' + cause));
    }
}

// Throws unless the sound folder can be made and written, before anything is paid for. The
// test writes a nameless file (gone when closed, so nothing is ever left behind), which
// also tells a read-only file system or a full quota of files; where the file system makes
// no nameless files, the folder's permissions are asked.
void requireWritableLibrary(const SoundLibrary& library) {
    library.setupSavedDirectory();
    if (!QFileInfo(library.folder()).isDir()) {
        throw platform::FileError(QStringLiteral("The sound folder %1 cannot be made; nothing was "
                                                 "sent to the sound service")
                                      .arg(library.folder()));
    }
    const QByteArray folder = QFile::encodeName(library.folder());
    int error = 0;
    const int probe = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0)
        ::close(probe);
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        error = errno;
    else if (::access(folder.constData(), W_OK | X_OK) != 0)
        error = errno;
    if (error != 0) {
        throw platform::FileError(
            QStringLiteral("The sound folder %1 cannot be written (%2); nothing was sent to the "
                           "sound service")
                .arg(library.folder(), qt_error_string(error)));
    }
}

// Copies the generated sound under its temporary name (the run's own: runs of one prompt made in
// the same second go side by side) into the process's private download folder, noting the name
// in the journal first so that a sweep never takes it for a dead run's leftover.
QUrl makeTemporaryCopy(RunState& state, const QUrl& generated) {
    const QString copy =
        QDir(platform::processDownloadFolder())
            .filePath(state.runId.left(8) + u'-' +
                      temporaryCopyName(state.request.prompt, QDateTime::currentDateTime()));
    if (state.journal) {
        state.journal->entry().temporaryCopy = copy;
        state.save();
    }
    if (QFileInfo::exists(copy))
        QFile::remove(copy);
    QFile source(generated.toLocalFile());
    if (!source.copy(copy)) {
        // Qt's own texts ("Failure to write block") do not say that the disk is full; the
        // copy's partial file is gone by now, so the room it needed is what tells.
        throw platform::FileError(
            platform::describeWriteFailure(QFileInfo(copy).path(),
                                           QStringLiteral("The file could not be copied to ") +
                                               copy + QStringLiteral(": ") + source.errorString(),
                                           source.size()));
    }
    state.temporaryCopy = copy;
    return QUrl::fromLocalFile(copy);
}

// Notes a separation just created (or found again) in the run and its journal.
void noteSeparation(RunState& state, const CreatedPrediction& prediction) {
    state.provenance.separationModel = prediction.model;
    state.provenance.separationModelVersion = prediction.version;
    state.provenance.separationPrediction = prediction.id;
    if (!state.journal)
        return;
    state.journal->entry().stage = GenerationRun::Stage::separating;
    state.journal->entry().predictionId = prediction.id;
    state.journal->entry().intent = QJsonObject();
    state.save();
}

AudioStems separate(RunState& state, const QUrl& copy, const std::stop_token& stop) {
    state.announce(GenerationRun::Stage::separating);
    return state.services.separator->separateAudioReporting(
        copy, stop, [&](const CreatedPrediction& prediction) { noteSeparation(state, prediction); },
        [&](const PredictionIntent& intent) {
            if (!state.journal)
                return;
            state.journal->entry().stage = GenerationRun::Stage::separating;
            state.journal->entry().predictionId.clear();
            state.journal->entry().intent = intent.toJson();
            state.save();
        },
        state.request.stems);
}

// The tempo the run asks for, as the prompt says it; 0 when it asks none.
double askedTempo(const RunState& state) {
    return std::trunc(state.request.bpm);
}

// The tempo loops are made at: the asked one, else the measured one rounded.
double loopTempo(const RunState& state) {
    const double asked = askedTempo(state);
    return asked > 0 || !state.beats ? asked : std::round(state.beats->bpm);
}

void noteBeats(RunState& state, std::optional<BeatGrid> beats) {
    state.beats = std::move(beats);
    if (state.beats) {
        // Two decimals say all the measurement can.
        state.provenance.detectedBpm = std::round(state.beats->bpm * 100.0) / 100.0;
        state.save();
    }
}

// Separates the run's copy of the generated sound while a second worker measures its tempo.
AudioStems separateAndMeasure(RunState& state, const QUrl& copy, const std::stop_token& stop) {
    auto beats = platform::BackgroundTasks::run(
        [copy, asked = askedTempo(state)](std::stop_token) { return measureBeats({copy}, asked); });
    // The measurement ends before the copy it reads can be removed, also when the separation
    // fails.
    const auto waitForBeats = qScopeGuard([&beats] { beats.wait(); });
    AudioStems stems = separate(state, copy, stop);
    state.announce(GenerationRun::Stage::measuring);
    noteBeats(state, beats.result());
    // The copy stays until the run ends: its card may be playing it, and a kept full mix is
    // stored from it.
    if (state.request.keepMix)
        stems.mix = copy;
    return stems;
}

// The stems still to store: chosen, delivered, and not stored by a run that died.
QMap<StemType, QUrl> stemsToStore(const RunState& state, const AudioStems& stems) {
    const QSet<StemType>& selected = state.request.stems;
    QMap<StemType, QUrl> files;
    for (const StemType stem : StemType::allCases()) {
        const auto& file = stems.file(stem);
        if (selected.contains(stem) && file &&
            !(state.journal && state.journal->entry().stored.contains(stem.rawValue())))
            files.insert(stem, *file);
    }
    return files;
}

// From the generated sound on, for a new run and a resumed one alike: it is paid for; it must be
// readable audio; the run's own copy of it is separated while its tempo is measured.
AudioStems separateGenerated(RunState& state, const QUrl& generated, const std::stop_token& stop) {
    state.downloads.append(generated.toLocalFile());
    state.paid = true;
    platform::throwIfStopped(stop);
    requireReadableMix(generated);
    const QUrl copy = makeTemporaryCopy(state, generated);
    state.removeDownloads();
    if (state.announcements.mixReady)
        state.announcements.mixReady(copy);
    return separateAndMeasure(state, copy, stop);
}

// The loops of the stems to store, from the generated sound's grid at the asked tempo (the
// measured one, rounded, when the prompt asks none). Without a grid or room for one bar, the
// stems are stored trimmed as usual, and a diagnostic line says why.
LoopStems makeLoops(RunState& state, const AudioStems& stems, const std::stop_token& stop) {
    const QMap<StemType, QUrl> files = stemsToStore(state, stems);
    LoopStems loops;
    if (files.isEmpty())
        return loops;
    if (!state.beats)
        loops.failure = QStringLiteral("no steady beat was found");
    else {
        state.announce(GenerationRun::Stage::looping);
        loops = makeLoopStems(files, *state.beats, loopTempo(state), stop);
    }
    for (const LoopStem& loop : std::as_const(loops.stems))
        state.downloads.append(loop.path);
    if (!loops.plan) {
        platform::diagnostic(QStringLiteral("Loop-ready stems were not made (") + loops.failure +
                             QStringLiteral("); the stems are stored trimmed instead"));
    }
    return loops;
}

// A chosen stem on its way into the library: the file it is stored from, how, and its
// audio being made ready on a worker of its own.
struct StemToStore {
    StemType stem;
    SoundLibrary::StoreContext context;
    platform::BackgroundTasks::Started<SoundLibrary::PreparedStem> preparing;
    // Handed to the library to be put into place, which removes it when that fails.
    bool handed = false;
};

// Stores the chosen stems, skipping those a resumed run stored before its process died. Their
// silence is trimmed side by side, each stem on a worker of its own; they go into place (and
// into the journal) one after another in the order vocals, drums, bass, other.
void storeStems(RunState& state, const AudioStems& stems, const std::stop_token& stop) {
    for (const StemType stem : StemType::allCases()) {
        if (const auto& file = stems.file(stem))
            state.downloads.append(file->toLocalFile());
    }
    const LoopStems loops = state.request.loopReady ? makeLoops(state, stems, stop) : LoopStems{};
    state.announce(GenerationRun::Stage::storing);
    const QSet<StemType>& selected = state.request.stems;
    QList<StemToStore> toStore;
    // Every preparation ends before the run goes on, and what was prepared and not placed
    // (a stop, a failure) is removed.
    const auto settle = qScopeGuard([&toStore] {
        for (const StemToStore& entry : std::as_const(toStore)) {
            entry.preparing.wait();
            if (entry.handed)
                continue;
            try {
                SoundLibrary::discardStem(entry.preparing.result());
            } catch (...) {
                // Nothing was prepared.
            }
        }
    });
    // The chosen parts, then the full mix when it is kept (and still there: a run resumed
    // after its generated sound went with a dead process has none).
    constexpr auto parts = StemType::allCases();
    QList<StemType> order(parts.begin(), parts.end());
    if (state.request.keepMix && stems.mix)
        order.append(StemType::mix);
    for (const StemType stem : std::as_const(order)) {
        if (stem != StemType::mix && !selected.contains(stem))
            continue;
        if (state.journal && state.journal->entry().stored.contains(stem.rawValue()))
            continue;
        const auto& file = stems.file(stem);
        if (!file) {
            state.result.missing.append(
                {stem, stems.missingCauses.value(
                           stem.rawValue(), QStringLiteral("the service did not deliver it"))});
            continue;
        }
        SoundLibrary::StoreContext context;
        context.runId = state.runId;
        context.provenance = state.provenance;
        if (state.request.bpm >= 1)
            context.bpm = static_cast<qint64>(state.request.bpm);
        if (state.request.key)
            context.key = state.request.key->rawValue();
        QUrl source = *file;
        // The full mix is kept as it was generated.
        if (stem == StemType::mix)
            context.trimSilence = false;
        // DAWs read the tempo from the file: the measured one of a plain stem.
        if (state.provenance.detectedBpm)
            context.acid = platform::AcidChunk{*state.provenance.detectedBpm, false};
        if (loops.plan && loops.stems.contains(stem)) {
            context.acid = platform::AcidChunk{loopTempo(state), true};
            const LoopStem& loop = loops.stems[stem];
            source = QUrl::fromLocalFile(loop.path);
            context.trimSilence = false;
            context.provenance.sourceFrames = loop.sourceFrames;
            context.provenance.sampleRate = loop.sampleRate;
            context.provenance.trimStartFrames = loops.plan->startFrame;
            context.provenance.trimEndFrames = loops.plan->startFrame + loops.plan->frames;
            context.provenance.loopBars = loops.plan->bars;
            context.provenance.timeRatio = loops.plan->timeRatio;
        }
        // Reserved here, in the run's order, which the stems' creation times keep in the list.
        toStore.append(
            {stem, context,
             platform::BackgroundTasks::run(
                 [library = &state.services.library,
                  reserved = state.services.library.reserveStem(state.runId), source,
                  trim = context.trimSilence, acid = context.acid](std::stop_token) mutable {
                     library->prepareStem(reserved, source, trim, acid);
                     return reserved;
                 })});
    }
    for (StemToStore& entry : toStore) {
        platform::throwIfStopped(stop);
        const StemType stem = entry.stem;
        const SoundLibrary::PreparedStem prepared = entry.preparing.result();
        entry.handed = true;
        QString failure;
        entry.context.failure = &failure;
        entry.context.claiming = [&](const QString& path) {
            if (!state.journal)
                return;
            state.journal->entry().pendingStem = stem.rawValue();
            state.journal->entry().pendingPath = path;
            state.save();
        };
        const auto record = state.services.library.placeStem(
            prepared, state.request.prompt, stem, state.request.userEmail, entry.context);
        if (!record) {
            state.result.missing.append({stem, failure});
            continue;
        }
        if (state.journal) {
            state.journal->entry().stored.append(stem.rawValue());
            state.journal->entry().pendingStem.clear();
            state.journal->entry().pendingPath.clear();
            state.save();
        }
        state.result.stored.append(record->url);
        if (state.announcements.stemStored)
            state.announcements.stemStored(stem, *record);
    }
}

// Whether the run is to be kept to be resumed after a failure: once its sound is paid for,
// as long as it has not been taken up too often.
bool keepsPaidWork(const RunState& state) {
    return state.paid && state.mayKeep && state.journal;
}

// Ends a run in any way: its downloads go, its temporary copy and journal entry too unless
// the run is left to be resumed.
void finish(RunState& state, bool keep) {
    state.removeDownloads();
    if (keep) {
        state.result.kept = state.journal != nullptr;
        return;
    }
    if (!state.temporaryCopy.isEmpty())
        QFile::remove(state.temporaryCopy);
    if (state.journal)
        state.journal->remove();
}

// Runs `body`, turning its failure into the result; true when the run is to be kept for a
// later resume.
template <typename Body> bool guarded(RunState& state, bool resuming, Body body) {
    try {
        body();
        // A chosen stem that was not stored is still paid for.
        return !state.result.missing.isEmpty() && keepsPaidWork(state);
    } catch (const platform::Cancelled& cancelled) {
        state.result.failure = cancelled.description();
        state.result.cancelled = true;
        return resuming || platform::isLeavingRunsForResume();
    } catch (const PredictionUnconfirmed& failure) {
        // The service may have made the prediction: only a later look-up can tell.
        state.result.failure = failure.description();
        return true;
    } catch (const PredictionUnfollowed& failure) {
        // The prediction exists and may have finished: a later poll follows it.
        state.result.failure = failure.description();
        return state.journal != nullptr && state.mayKeep;
    } catch (const OutputNotFetched& failure) {
        // The generation succeeded; its sound could not be fetched yet.
        state.result.failure = failure.description();
        state.paid = true;
        return keepsPaidWork(state);
    } catch (const platform::TransportError& failure) {
        state.result.failure = failure.description();
        state.result.unreachable = true;
        return resuming || keepsPaidWork(state);
    } catch (const platform::Failure& failure) {
        state.result.failure = failure.description();
    } catch (const std::exception& failure) {
        state.result.failure = QString::fromUtf8(failure.what());
    }
    return keepsPaidWork(state);
}

// Whether `path` names a file in `folder` itself (or, with `below`, in a folder under it),
// symbolic links resolved. A journal entry is text from outside the running process: the files
// it names are removed only where a run puts them.
bool liesIn(const QString& path, const QString& folder, bool below = false) {
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (parent.isEmpty() || root.isEmpty())
        return false;
    return parent == root || (below && parent.startsWith(root + u'/'));
}

// Follows the generation a dead run intended: adopted when the service has it; when it does
// not, and the creation was sent only moments ago, looked up once more after a while, since
// the request may still be on its way.
QUrl adoptGeneration(RunState& state, const PredictionIntent& intent,
                     const PredictionCreated& created, const std::stop_token& stop) {
    try {
        return state.services.generator->adoptGeneration(intent, stop, created);
    } catch (const PredictionNotFound&) {
        const QDateTime settled = intent.sentAt.addSecs(creationSettle.count());
        const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(settled);
        if (wait <= 0)
            throw;
        platform::pause(std::chrono::milliseconds(wait), stop);
        return state.services.generator->adoptGeneration(intent, stop, created);
    }
}

} // namespace

GenerationRun::Result GenerationRun::run(const Services& services, const RunRequest& asked,
                                         const Announcements& announcements,
                                         const std::stop_token& stop,
                                         std::unique_ptr<RunJournal::Handle> queued) {
    // A later run tidies up after dead ones (their journal entries wait for a resume).
    RunResumer(services).sweep();
    // Every run asks with an explicit seed, so that its sound can be asked for again.
    RunRequest request = asked;
    if (!request.seed)
        request.seed = RunRequest::randomSeed();
    RunState state{services, request, announcements};
    if (queued) {
        state.runId = queued->entry().runId;
        state.journal = std::move(queued);
    }
    request.noteIn(state.provenance);
    const bool keep = guarded(state, false, [&] {
        requireWritableLibrary(services.library);
        state.announce(Stage::generating);
        // The entry is begun with the intent, just before the creation is sent (or, for a
        // client that tells none, as soon as the prediction exists).
        auto beginJournal = [&](const QString& predictionId, const QJsonObject& intent) {
            if (!services.journal)
                return;
            if (state.journal) {
                state.journal->entry().stage = Stage::generating;
                state.journal->entry().predictionId = predictionId;
                state.journal->entry().intent = intent;
                state.save();
                return;
            }
            RunJournal::Entry entry;
            entry.runId = state.runId;
            entry.started = QDateTime::currentDateTimeUtc();
            entry.request = request;
            entry.predictionId = predictionId;
            entry.intent = intent;
            state.journal = services.journal->begin(std::move(entry));
            state.save();
        };
        const QUrl generated = services.generator->generateAudioReporting(
            request.prompt,
            request.negativePrompt.isEmpty() ? std::nullopt : std::optional(request.negativePrompt),
            stop,
            [&](const CreatedPrediction& prediction) {
                state.provenance.model = prediction.model;
                state.provenance.modelVersion = prediction.version;
                state.provenance.official = prediction.official;
                state.provenance.generationPrediction = prediction.id;
                beginJournal(prediction.id, {});
            },
            request.seed,
            [&](const PredictionIntent& intent) { beginJournal(QString(), intent.toJson()); },
            [&](std::chrono::milliseconds wait) {
                // Refused before anything was made: the run waits its turn again, and a run
                // that dies now is taken up as a waiting one, never looked for on the service.
                if (state.journal) {
                    state.journal->entry().stage = Stage::waiting;
                    state.journal->entry().predictionId.clear();
                    state.journal->entry().intent = QJsonObject();
                    state.save();
                }
                if (announcements.held)
                    announcements.held(wait);
            });
        storeStems(state, separateGenerated(state, generated, stop), stop);
    });
    finish(state, keep);
    return state.result;
}

GenerationRun::Result GenerationRun::resume(const Services& services,
                                            std::unique_ptr<RunJournal::Handle> handle,
                                            const Announcements& announcements,
                                            const std::stop_token& stop) {
    const RunJournal::Entry started = handle->entry();
    const RunRequest& request = started.request;

    RunState state{services, request, announcements};
    state.runId = started.runId;
    state.journal = std::move(handle);
    state.provenance = SoundProvenance::readFrom(started.provenance);
    request.noteIn(state.provenance);
    if (started.stage == Stage::generating && !state.provenance.generationPrediction)
        state.provenance.generationPrediction = started.predictionId;
    // A stem that was being put into place when the process died: stored when both of its
    // files made it, else its audio file (without a sidecar, never listed) is this run's
    // leftover.
    if (RunJournal::Entry& entry = state.journal->entry(); !entry.pendingPath.isEmpty()) {
        const bool audio = QFileInfo::exists(entry.pendingPath);
        if (audio && QFileInfo::exists(SoundSidecar::pathFor(entry.pendingPath)))
            entry.stored.append(entry.pendingStem);
        else if (audio && liesIn(entry.pendingPath, services.library.folder()))
            QFile::remove(entry.pendingPath);
        entry.pendingStem.clear();
        entry.pendingPath.clear();
        state.save();
    }
    // The dead process's copy is made again from the download when it is needed.
    if (!started.temporaryCopy.isEmpty() &&
        (liesIn(started.temporaryCopy, platform::downloadFolder(), true) ||
         (liesIn(started.temporaryCopy, services.library.folder()) &&
          started.temporaryCopy.endsWith(QStringLiteral("_temp.wav")))))
        QFile::remove(started.temporaryCopy);

    // A run taken up too often is given up when it fails once more.
    state.journal->entry().resumes += 1;
    state.mayKeep = state.journal->entry().resumes < maxResumes;
    state.save();
    const bool keep = guarded(state, true, [&] {
        AudioStems stems;
        const auto intent = PredictionIntent::fromJson(started.intent);
        if (started.predictionId.isEmpty() && !intent)
            throw platform::Failure(QStringLiteral("The run's journal entry cannot be read"));
        if (started.stage == Stage::generating) {
            state.announce(Stage::generating);
            if (started.predictionId.isEmpty()) {
                // The run died (or lost the answer) between sending the creation and hearing
                // of it: the prediction is adopted when the service has it.
                stems =
                    separateGenerated(state,
                                      adoptGeneration(
                                          state, *intent,
                                          [&](const CreatedPrediction& prediction) {
                                              state.provenance.model = prediction.model;
                                              state.provenance.modelVersion = prediction.version;
                                              state.provenance.official = prediction.official;
                                              state.provenance.generationPrediction = prediction.id;
                                              state.journal->entry().predictionId = prediction.id;
                                              state.journal->entry().intent = QJsonObject();
                                              state.save();
                                          },
                                          stop),
                                      stop);
            } else {
                stems = separateGenerated(
                    state, services.generator->resumeGeneration(started.predictionId, stop), stop);
            }
        } else {
            state.announce(Stage::separating);
            state.paid = true;
            std::optional<AudioStems> separated;
            // The tempo is measured on the sum of all four stems when the generated sound is
            // gone with the dead process; else only the chosen stems are fetched.
            const bool measure = request.loopReady || !state.provenance.detectedBpm;
            const StemsWanted wanted = measure ? StemsWanted() : StemsWanted(request.stems);
            if (!started.predictionId.isEmpty()) {
                separated =
                    services.separator->resumeSeparation(started.predictionId, stop, wanted);
            } else {
                try {
                    separated = services.separator->adoptSeparation(
                        *intent, stop,
                        [&](const CreatedPrediction& prediction) {
                            noteSeparation(state, prediction);
                        },
                        wanted);
                } catch (const PredictionNotFound&) {
                    // The separation never started: separate the generated sound again.
                    const auto generation = state.provenance.generationPrediction;
                    if (!generation)
                        throw;
                    stems = separateGenerated(
                        state, services.generator->resumeGeneration(*generation, stop), stop);
                }
            }
            if (separated) {
                stems = *separated;
                // The generated sound went with the dead process; its stems add up to it.
                if (measure) {
                    QList<QUrl> files;
                    for (const StemType stem : StemType::allCases()) {
                        if (const auto& file = stems.file(stem))
                            files.append(*file);
                    }
                    state.announce(Stage::measuring);
                    noteBeats(state, measureBeats(files, askedTempo(state)));
                }
            }
        }
        storeStems(state, stems, stop);
    });
    finish(state, keep);
    return state.result;
}

} // namespace quorvel
