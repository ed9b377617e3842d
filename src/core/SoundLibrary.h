#pragma once

#include "core/AudioFile.h"
#include "core/SilenceTrimmer.h"
#include "core/SoundSidecar.h"
#include "core/StemType.h"
#include "core/TrashedSound.h"
#include "platform/WavChunks.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace quorvel {

// The sound folder on disk: one WAV file per stored stem with a JSON sidecar of the same base
// name beside it. The folder is the library's only state; nothing is cached between calls,
// so one instance may serve the main thread and a pipeline's worker at the same time.
// Every failure is reported as one diagnostic line and never thrown.
class SoundLibrary {
public:
    // The time a stem is stored at; the system clock unless a test fixes it.
    using Clock = std::function<QDateTime()>;
    // When a listed file came into being; `fileCreationTime` unless a test fixes it.
    using FileTimes = std::function<QDateTime(const QString& path)>;

    explicit SoundLibrary(QString folder = defaultFolder(), Clock clock = {},
                          FileTimes fileTimes = {});

    // "Quorvel" inside the user's documents folder.
    static QString defaultFolder();
    const QString& folder() const { return m_folder; }

    // Creates the folder and its missing parents when nothing exists at its path; a failure
    // is left for the operations that follow to report.
    void setupSavedDirectory() const;

    // What a run adds to the storing of one stem.
    struct StoreContext {
        // Names the temporary files of the store, so that a sweep can tell a dead run's
        // leftovers from a live run's work; a fresh identifier when empty.
        QString runId;
        // Told the final path of the audio file just before it is put into place (a run
        // journal notes it, to know after a crash whether the stem was stored).
        std::function<void(const QString& audioPath)> claiming;
        // Set to the cause when the stem is not stored.
        QString* failure = nullptr;
        // Written into the sidecar; the store adds the application's version and, when it
        // trims, the frames it kept.
        SoundProvenance provenance;
        // False stores the stem as it is (a loop already cut to its musical range).
        bool trimSilence = true;
        // The tempo and key the run asked for, for the sidecar; when absent they are read
        // out of the prompt.
        std::optional<qint64> bpm;
        std::optional<QString> key;
        // What the stored file tells music software in its acid chunk (the tempo, and whether
        // it is a loop); none writes no chunk.
        std::optional<platform::AcidChunk> acid;
    };

    // Stores `stem` under a name made of the prompt, the stem type and the local time: the
    // stem with its silence trimmed, or an unchanged copy when trimming gives nothing; then
    // its sidecar. A stem that is not readable audio with at least one frame is not stored.
    // Both files are written under temporary names in the folder and put into place only
    // when complete, the audio file first: a crash never leaves a half-written sound or
    // sidecar under a listed name. Names are taken exclusively: when a file of that name
    // (audio or sidecar) exists, for a run of the same prompt in the same second, "-2",
    // "-3", ... is added to the base name, so no stored sound is ever replaced. Returns the
    // new record (url the stored file, prompt the display prompt, createdAt now, userEmail
    // the given one), or no value after one "Error saving stem file: " line.
    std::optional<AudioFile> saveSingleStemFile(const QUrl& stem, const QString& prompt,
                                                StemType stemType,
                                                const std::optional<QString>& userEmail) const;
    std::optional<AudioFile> saveSingleStemFile(const QUrl& stem, const QString& prompt,
                                                StemType stemType,
                                                const std::optional<QString>& userEmail,
                                                const StoreContext& context) const;

    // `saveSingleStemFile` in steps, so that the stems of one run can be trimmed side by side
    // and still be listed and put into place in the run's order. `reserveStem`, in that
    // order, makes an empty temporary file of the run `runId` in the sound folder (its
    // creation time is the sound's time in the list); `prepareStem` (the slow step, safe to
    // run on several workers at once) writes the stem's audio into it, its silence trimmed
    // when `trim` is set, with the `acid` chunk when one is given, and flushes it to the disk;
    // `placeStem` writes the sidecar and puts both files into place. A reserved stem that is
    // never placed is removed with `discardStem`; one left by a process that died is a
    // temporary of its run, cleared as any other.
    struct PreparedStem {
        QString temporary;
        // When the temporary file was made (milliseconds since the epoch).
        qint64 madeAt = 0;
        TrimReport kept;
        // Why the stem cannot be stored, in the words of a stem's failure; empty when it can.
        QString failure;
    };
    PreparedStem reserveStem(const QString& runId) const;
    void prepareStem(PreparedStem& reserved, const QUrl& stem, bool trim,
                     const std::optional<platform::AcidChunk>& acid) const;
    std::optional<AudioFile> placeStem(const PreparedStem& prepared, const QString& prompt,
                                       StemType stemType, const std::optional<QString>& userEmail,
                                       const StoreContext& context) const;
    static void discardStem(const PreparedStem& prepared);

    // Why the file at `path` is not a sound that can be stored (not audio that can be read,
    // or without a single frame), in the words of a stem's failure; no value when it is one.
    static std::optional<QString> audioProblem(const QString& path);

    // Whether `name` is a temporary name of a store in progress, and if so, the run it
    // belongs to.
    static std::optional<QString> runOfTemporaryName(const QString& name);

    // The records of the sounds of `userEmail` (exact match; nothing without a user),
    // newest first, equal times in the folder's order. No value, after one "Error loading
    // saved files: " line, when the folder cannot be listed.
    std::optional<QList<AudioFile>> loadSavedFiles(const std::optional<QString>& userEmail) const;

    // What the folder holds now compared with the files a list already shows: the records of
    // the sounds of `userEmail` it does not show yet (only their sidecars are read), and the
    // paths of every sound file still there. No value when the folder cannot be listed.
    // A sound whose audio is in the sync's store only (a remote mark and its sidecar, see
    // SyncFiles) is listed with `remoteOnly` set, at the path its audio will have, and its
    // path is in `remoteOnly` as well as in `present`.
    struct FolderChanges {
        QList<AudioFile> added;
        QSet<QString> present;
        QSet<QString> remoteOnly;
    };
    std::optional<FolderChanges> loadChanges(const std::optional<QString>& userEmail,
                                             const QSet<QString>& shownPaths) const;

    // Removes the audio file of `record` and its sidecar where they exist, reporting each
    // removal that fails.
    void deleteAudioFile(const AudioFile& record) const;
    // Moves the audio file of `record` and its sidecar to the desktop's trash (the
    // freedesktop.org trash of the user or of the file's volume). Where there is no trash
    // the files are removed as deleteAudioFile does, and nothing can be put back (no value).
    std::optional<TrashedSound> trashAudioFile(const AudioFile& record) const;
    // Puts the files of `trashed` back where they stood, never over a file that has taken
    // their place, and drops their trash entries. False, after an "Error restoring audio
    // file: " line, when the sound could not be put back (its sidecar is restored with it or
    // not at all).
    bool restoreAudioFile(const TrashedSound& trashed) const;

    // The prompt without its tempo and key ('deep house, F#m, 124 bpm' -> 'deep house').
    static QString cleanText(const QString& prompt);
    // The text of a stored stem's card: the clean text, " - " and the stem's label.
    static QString displayPrompt(const QString& prompt, StemType stemType);
    // The file name of a stored stem without extension: the clean text as letters, digits
    // and "-" (at most 30 characters), the stem type and the time, joined by "_".
    static QString baseName(const QString& prompt, StemType stemType, const QDateTime& localTime);

    // The file's birth time where the file system records it, else its last modification
    // (stored files are never changed after they are written), else now. A modification time
    // before the birth time wins: a sound fetched by sync carries the time it was stored on
    // the computer that made it there.
    static QDateTime fileCreationTime(const QString& path);

private:
    // The record of the audio file `name` of `folder`, or no value when it is not a sound
    // of `userEmail`.
    std::optional<AudioFile> readRecord(const QDir& folder, const QString& name,
                                        const QString& userEmail) const;

    QString m_folder;
    Clock m_clock;
    FileTimes m_fileTimes;
};

} // namespace quorvel
