#pragma once

#include "core/AudioClients.h"
#include "core/AudioFile.h"
#include "core/GenerationRuns.h"
#include "core/MusicalKey.h"
#include "core/RunJournal.h"
#include "core/SoundLibrary.h"
#include "core/SoundLibraryModel.h"
#include "core/StemType.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quorvel {

// The model behind one composer: what the user is choosing, the prompt composed from it, and
// the runs this composer started (any number, by id). Create hands the application's runs a
// request fixed at that moment (as many runs as the count of variations asks, queued
// together; Create while runs go adds to the queue); choices made while it runs change only the
// next request. The library list is the shared library's (every window of the process shows the
// same). Lives on the main thread; every published property is assigned there. A run outlives the
// model that started it: destroying the model during a run is safe (the run goes on storing its
// stems).
class AudioGeneratorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt NOTIFY promptChanged)
    Q_PROPERTY(double bpm READ bpm WRITE setBpm NOTIFY bpmChanged)
    Q_PROPERTY(std::optional<quorvel::MusicalKey> selectedKey READ selectedKey WRITE setSelectedKey
                   NOTIFY selectedKeyChanged)
    Q_PROPERTY(QSet<quorvel::StemType> selectedStems READ selectedStems NOTIFY selectedStemsChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString generatingPrompt READ generatingPrompt NOTIFY generatingPromptChanged)
    Q_PROPERTY(std::optional<QUrl> generatedAudioURL READ generatedAudioURL NOTIFY
                   generatedAudioURLChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QList<quorvel::AudioFile> savedAudioFiles READ savedAudioFiles NOTIFY
                   savedAudioFilesChanged)
    Q_PROPERTY(bool loopReady READ loopReady WRITE setLoopReady NOTIFY loopReadyChanged)
    Q_PROPERTY(QString avoidText READ avoidText WRITE setAvoidText NOTIFY avoidTextChanged)
    Q_PROPERTY(bool isSeedLocked READ isSeedLocked NOTIFY seedChanged)
    Q_PROPERTY(int variations READ variations WRITE setVariations NOTIFY variationsChanged)
    Q_PROPERTY(int runsAtOnce READ runsAtOnce WRITE setRunsAtOnce NOTIFY runsAtOnceChanged)
    Q_PROPERTY(bool keepMix READ keepMix WRITE setKeepMix NOTIFY keepMixChanged)

public:
    // The stages of a run, announced as they start (the command-line companion shows them).
    enum class Stage { waiting, generating, separating, measuring, looping, storing };
    Q_ENUM(Stage)

    // A composer of the application's shared library and runs (both outlive it).
    AudioGeneratorViewModel(SoundLibraryModel& library, GenerationRuns& runs,
                            QObject* parent = nullptr);
    // A composer with a library and runs of its own, on the two service clients and the
    // sound folder (the command-line companion and tests). Makes the folder; does not read
    // the library (that happens when `currentUserEmail` is first set).
    AudioGeneratorViewModel(std::shared_ptr<AudioGenerationClient> replicateAPI,
                            std::shared_ptr<StemSeparationClient> demucsAPI,
                            SoundLibrary library = SoundLibrary(), QObject* parent = nullptr);
    ~AudioGeneratorViewModel() override;

    const QString& prompt() const { return m_prompt; }
    double bpm() const { return m_bpm; }
    void setBpm(double bpm);
    std::optional<MusicalKey> selectedKey() const { return m_selectedKey; }
    void setSelectedKey(std::optional<MusicalKey> key);
    const QSet<StemType>& selectedStems() const { return m_selectedStems; }
    // Loop-ready stems: stretched to the exact tempo and cut to the same whole bars. Read
    // when a run starts. Remembered per user in the shared key-value store when the model
    // remembers choices (see setRemembersChoices).
    bool loopReady() const { return m_loopReady; }
    void setLoopReady(bool loopReady);
    // A composer of the window remembers the user's loop choice and takes it up again for
    // whoever signs in; the companion's one-off choices are never remembered.
    void setRemembersChoices(bool remembers) { m_remembersChoices = remembers; }
    // What the generation model is asked to leave out (its negative prompt): sent when it has
    // more than white space, without the white space around it.
    const QString& avoidText() const { return m_avoidText; }
    void setAvoidText(const QString& text);
    // How many runs of the request Create (and Again) queues, each with its own seed: 1, 2
    // or 4 (another count is taken to the nearest of these at or below it).
    static constexpr int variationChoices[] = {1, 2, 4};
    int variations() const { return m_variations; }
    void setVariations(int count);
    // How many runs of the application go to the services at once (1 to 8; default 3); the
    // others wait their turn. Remembered per user like the loop choice, and handed to the runs.
    int runsAtOnce() const { return m_runsAtOnce; }
    void setRunsAtOnce(int runs);
    // The generated sound is stored too, as one more sound of the run ("Keep the full mix").
    // Remembered per user like the loop choice.
    bool keepMix() const { return m_keepMix; }
    void setKeepMix(bool keep);
    // The seed: a locked seed is asked with by every run until unlocked; otherwise each run
    // draws a random one. `lastSeed` is the seed of the run this composer started last.
    bool isSeedLocked() const { return m_lockedSeed.has_value(); }
    const std::optional<qint64>& lockedSeed() const { return m_lockedSeed; }
    const std::optional<qint64>& lastSeed() const { return m_lastSeed; }
    // Locks `seed`; without one, the last seed, or a new random one before any run.
    void lockSeed(std::optional<qint64> seed = std::nullopt);
    void unlockSeed();
    // Whether a run this composer started is in progress (waiting or at work).
    bool isGenerating() const { return !m_runsStarted.isEmpty(); }
    // The prompt of the run this composer started last, while it goes; empty otherwise.
    const QString& generatingPrompt() const;
    // The runs this composer started that are still going, oldest first.
    QList<QUuid> runsInProgress() const;
    const std::optional<QUrl>& generatedAudioURL() const { return m_generatedAudioURL; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // Whether errorMessage tells of a service that could not be reached (no connection, a
    // time-out), so a screen can say so in plain words before the detail.
    bool isErrorUnreachable() const { return m_errorUnreachable; }
    const QList<AudioFile>& savedAudioFiles() const { return m_library.records(); }
    SoundLibraryModel& library() const { return m_library; }
    GenerationRuns& runs() const { return m_runs; }
    // The description as last handed to updatePromptWithBPM.
    const QString& description() const { return m_description; }
    // What Create would ask for now (a random seed unless one is locked).
    RunRequest request() const;

    const std::optional<QString>& currentUserEmail() const { return m_currentUserEmail; }
    // The user the next run stores its stems for; the library lists this user's sounds (it
    // reloads when that changes, also from or to no user).
    void setCurrentUserEmail(const std::optional<QString>& email);

    // Composes `prompt` from the typed text, the chosen key and the tempo.
    void updatePromptWithBPM(const QString& baseText);
    void toggleStem(StemType stem);
    // Queues `variations()` runs of `request()` (distinct seeds) when a prompt exists and a
    // stem is chosen, whatever runs already go. A run stores its stems under the user signed
    // in now, whatever happens to `currentUserEmail` while it runs; the list takes a stored
    // stem in only while that user is still the listed one.
    void generateAudio();
    // "Again": starts the run of the sound's sidecar (same prompt, tempo, key, stems, negative
    // prompt and loop mode) with a new random seed (or `seed`), for the current user, as many
    // times as `variations()` asks (distinct seeds). False, with a message in `errorMessage`,
    // when the sidecar cannot tell.
    bool generateAgain(const AudioFile& sound, std::optional<qint64> seed = std::nullopt);
    // The seed the sound's run asked with, as its sidecar says; none for older sounds.
    static std::optional<qint64> seedOf(const AudioFile& sound);
    // Asks the run started last to stop: it ends at the next step or pause, is reported as
    // "Error: Cancelled", and leaves nothing half-written in the library.
    void stopGeneration();
    // Stops one run of the application (any window's): a waiting one leaves the queue, a
    // running one ends at its next step, storing nothing half-made.
    void stopRun(const QUuid& run);
    // Stops every waiting run; those at work go on.
    void stopWaitingRuns();
    // Takes the card of a run that failed off the list.
    void dismissRun(const QUuid& run);

    // Library storage, on the sound folder.
    void setupSavedDirectory() const;
    void loadSavedFiles();
    // Stores one stem (trimmed, with its sidecar) for the current user and puts its record at
    // the top of the list.
    std::optional<QUrl> saveSingleStemFile(const QUrl& stem, const QString& prompt,
                                           StemType stemType);
    void deleteAudioFile(const AudioFile& record);
    // Deletion that can be taken back: the files go to the desktop's trash (see
    // SoundLibraryModel::trashAudioFile).
    std::optional<TrashedSound> trashAudioFile(const AudioFile& record);
    bool restoreAudioFile(const TrashedSound& trashed);
    static std::optional<QUrl> trimSilence(const QUrl& from, const QUrl& to,
                                           float silenceThreshold = 0.01f);

signals:
    void promptChanged();
    void bpmChanged();
    void selectedKeyChanged();
    void selectedStemsChanged();
    void isGeneratingChanged();
    void generatingPromptChanged();
    void generatedAudioURLChanged();
    void errorMessageChanged();
    void savedAudioFilesChanged();
    // The listing asked for last has landed, or has failed and left the list as it was.
    void savedFilesLoaded();
    // Progress of a run: a stage started, a stem was stored (its record is at the top of the
    // list), the run ended in success or failure (after the end-of-run assignments).
    void stageStarted(quorvel::AudioGeneratorViewModel::Stage stage);
    void stemStored(quorvel::StemType stem, const QUrl& url);
    // A chosen stem of the run that ended was not stored, and why (before generationFinished).
    void stemMissing(quorvel::StemType stem, const QString& cause);
    void generationFinished();
    void loopReadyChanged();
    void avoidTextChanged();
    // The lock or the last seed changed.
    void seedChanged();
    void variationsChanged();
    void runsAtOnceChanged();
    void keepMixChanged();

private:
    // Whether `run` is one this composer started and is still going.
    bool isOwnRun(const QUuid& run) const;
    void followLibrary();
    void followRuns();
    void runFinished(const QUuid& run, const GenerationRuns::Outcome& outcome);
    // Queues `variations()` runs of `request`.
    void startRuns(const RunRequest& request);
    void recallLoopReady();
    void remember(const QString& key, const QByteArray& value) const;
    void setErrorMessage(const std::optional<QString>& message, bool unreachable = false);
    // Announces a change of the runs in progress (isGenerating, generatingPrompt).
    void runsInProgressChanged();
    void setGeneratedAudioURL(const std::optional<QUrl>& url);

    // The library and runs this composer made for itself, if it was not given shared ones.
    std::unique_ptr<SoundLibraryModel> m_ownLibrary;
    std::unique_ptr<GenerationRuns> m_ownRuns;
    SoundLibraryModel& m_library;
    GenerationRuns& m_runs;
    // The runs this composer started, oldest first, each while it goes, with its prompt.
    struct StartedRun {
        QUuid id;
        QString prompt;
    };
    QList<StartedRun> m_runsStarted;

    QString m_description;
    QString m_prompt;
    double m_bpm = 120.0;
    bool m_loopReady = false;
    int m_variations = 1;
    int m_runsAtOnce = GenerationRuns::defaultMaxInFlight;
    bool m_keepMix = false;
    bool m_remembersChoices = false;
    QString m_avoidText;
    std::optional<qint64> m_lockedSeed;
    std::optional<qint64> m_lastSeed;
    std::optional<MusicalKey> m_selectedKey;
    QSet<StemType> m_selectedStems;
    std::optional<QUrl> m_generatedAudioURL;
    std::optional<QString> m_errorMessage;
    bool m_errorUnreachable = false;
    std::optional<QString> m_currentUserEmail;
};

} // namespace quorvel
