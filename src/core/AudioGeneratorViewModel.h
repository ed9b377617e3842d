#pragma once

#include "core/AudioClients.h"
#include "core/AudioFile.h"
#include "core/MusicalKey.h"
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
    // Progress of a run: a stage started, a stem was stored (its record is at the top of the
    // list), the run ended in success or failure (after the end-of-run assignments).
    void stageStarted(quorvel::AudioGeneratorViewModel::Stage stage);
    void stemStored(quorvel::StemType stem, const QUrl& url);
    void generationFinished();

private:
    struct Inputs;
    struct Run;
    static void runPipeline(const std::shared_ptr<Run>& run, const std::stop_token& stop);
    static std::optional<QUrl> storeStem(const SoundLibrary& library,
                                         const std::shared_ptr<Inputs>& inputs, const QUrl& stem,
                                         const QString& prompt, StemType stemType,
                                         const std::optional<QString>& userEmail);
    void finishRun(const QUuid& placeholderId, const QList<QUrl>& stored,
                   const std::optional<QString>& error);
    void insertRecord(const AudioFile& record);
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
    // What the pipeline reads while it runs, mirrored under a lock for the worker.
    std::shared_ptr<Inputs> m_inputs;
    // The stop of the run started last, with its placeholder's id to know it by.
    std::optional<std::pair<QUuid, std::stop_source>> m_runStop;

    QString m_prompt;
    double m_bpm = 120.0;
    std::optional<MusicalKey> m_selectedKey;
    QSet<StemType> m_selectedStems;
    bool m_isGenerating = false;
    QString m_generatingPrompt;
    std::optional<QUrl> m_generatedAudioURL;
    std::optional<QString> m_errorMessage;
    QList<AudioFile> m_savedAudioFiles;
    std::optional<QString> m_currentUserEmail;
};

} // namespace quorvel
