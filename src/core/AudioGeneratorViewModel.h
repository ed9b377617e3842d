#pragma once

#include "core/AudioClients.h"
#include "core/AudioFile.h"
#include "core/MusicalKey.h"
#include "core/RunJournal.h"
#include "core/SoundLibrary.h"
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

// The model behind the composer: what the user chose, the prompt composed from it, the
// generation pipeline (generate, separate, store the chosen stems) and the library list.
// Lives on the main thread; every published property is assigned there. The pipeline runs
// on a worker and hands its results to the main thread through the main queue; it keeps
// its clients and library alive itself, so destroying the model during a run is safe (the
// run goes on storing its stems, and its hand-offs to the dead model are dropped).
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

public:
    // The stages of a run, announced as they start (the command-line companion shows them).
    enum class Stage { generating, separating };
    Q_ENUM(Stage)

    // Takes the two service clients (the screens pass the real ones, see
    // services/DefaultGeneratorModel.h) and the sound folder. Makes the folder; does not
    // read the library (that happens when `currentUserEmail` is first set).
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
    // when a run starts.
    bool loopReady() const { return m_loopReady; }
    void setLoopReady(bool loopReady) { m_loopReady = loopReady; }
    bool isGenerating() const { return m_isGenerating; }
    const QString& generatingPrompt() const { return m_generatingPrompt; }
    const std::optional<QUrl>& generatedAudioURL() const { return m_generatedAudioURL; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QList<AudioFile>& savedAudioFiles() const { return m_savedAudioFiles; }

    const std::optional<QString>& currentUserEmail() const { return m_currentUserEmail; }
    // Reloads the library whenever the value changes (also from or to no user).
    void setCurrentUserEmail(const std::optional<QString>& email);

    // Composes `prompt` from the typed text, the chosen key and the tempo.
    void updatePromptWithBPM(const QString& baseText);
    void toggleStem(StemType stem);
    // Starts a run when a prompt exists and a stem is chosen. The run stores its stems under
    // the user signed in now, whatever happens to `currentUserEmail` while it runs; the list
    // takes a stored stem in only while that user is still the current one.
    void generateAudio();
    // Asks the run started last to stop: it ends at the next step or pause, is reported as
    // "Error: Cancelled", and leaves nothing half-written in the library.
    void stopGeneration();

    // Where runs are journalled so that a crash loses nothing paid for; the user's state
    // folder unless set (null: no journal).
    void setRunJournal(std::shared_ptr<const RunJournal> journal) {
        m_journal = std::move(journal);
    }

    // Library storage, on the sound folder.
    void setupSavedDirectory() const;
    void loadSavedFiles();
    // Stores one stem (trimmed, with its sidecar) for the current user and queues its record
    // at the top of the list. Safe to call from a worker thread.
    std::optional<QUrl> saveSingleStemFile(const QUrl& stem, const QString& prompt,
                                           StemType stemType);
    void deleteAudioFile(const AudioFile& record);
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
    // Row-level announcements of `savedAudioFiles`, each pair around its change (the list
    // models of the screens follow them); `savedAudioFilesChanged` follows every change.
    void savedAudioFileAboutToBeInserted(int row);
    void savedAudioFileInserted(int row);
    void savedAudioFileAboutToBeRemoved(int row);
    void savedAudioFileRemoved(int row);
    void savedAudioFilesAboutToBeReset();
    void savedAudioFilesReset();
    // The listing asked for last has landed, or has failed and left the list as it was.
    void savedFilesLoaded();
    // Progress of a run: a stage started, a stem was stored (its record is at the top of the
    // list), the run ended in success or failure (after the end-of-run assignments).
    void stageStarted(quorvel::AudioGeneratorViewModel::Stage stage);
    void stemStored(quorvel::StemType stem, const QUrl& url);
    // A chosen stem of the run that ended was not stored, and why (before generationFinished).
    void stemMissing(quorvel::StemType stem, const QString& cause);
    void generationFinished();

private:
    struct Inputs;
    struct Run;
    static void runPipeline(const std::shared_ptr<Run>& run, const std::stop_token& stop);
    static void announceStored(const std::shared_ptr<Inputs>& inputs, StemType stemType,
                               const AudioFile& record);
    void finishRun(const QUuid& placeholderId, const QList<QUrl>& stored,
                   const std::optional<QString>& error);
    void insertRecord(const AudioFile& record);
    void removeRecordAt(int row);
    // Takes over a finished listing unless a newer one has been asked for since.
    void finishLoad(quint64 request, const std::optional<QList<AudioFile>>& files);
    // Runs `announce` on the main thread with the model, if the model still exists then.
    static void handOff(const std::shared_ptr<Inputs>& inputs,
                        std::function<void(AudioGeneratorViewModel&)> announce);
    void setSavedAudioFiles(QList<AudioFile> files);
    void setErrorMessage(const std::optional<QString>& message);
    void setIsGenerating(bool generating);
    void setGeneratingPrompt(const QString& prompt);
    void setGeneratedAudioURL(const std::optional<QUrl>& url);

    std::shared_ptr<AudioGenerationClient> m_replicateAPI;
    std::shared_ptr<StemSeparationClient> m_demucsAPI;
    SoundLibrary m_library;
    std::shared_ptr<const RunJournal> m_journal = std::make_shared<RunJournal>();
    // What the pipeline reads while it runs, mirrored under a lock for the worker.
    std::shared_ptr<Inputs> m_inputs;
    // The stop of the run started last, with its placeholder's id to know it by.
    std::optional<std::pair<QUuid, std::stop_source>> m_runStop;

    QString m_prompt;
    double m_bpm = 120.0;
    bool m_loopReady = false;
    std::optional<MusicalKey> m_selectedKey;
    QSet<StemType> m_selectedStems;
    bool m_isGenerating = false;
    QString m_generatingPrompt;
    std::optional<QUrl> m_generatedAudioURL;
    std::optional<QString> m_errorMessage;
    QList<AudioFile> m_savedAudioFiles;
    std::optional<QString> m_currentUserEmail;
    // The number of the listing asked for last; older listings are dropped when they land.
    quint64 m_loadRequest = 0;
    bool m_loading = false;
    // Records inserted while that listing runs; they survive its hand-over.
    QList<AudioFile> m_insertedDuringLoad;
};

} // namespace quorvel
