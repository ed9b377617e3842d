#include "core/AudioGeneratorViewModel.h"

#include "core/GenerationRun.h"
#include "core/PromptComposer.h"
#include "core/SilenceTrimmer.h"
#include "platform/BackgroundTasks.h"
#include "platform/Failure.h"
#include "platform/Pause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <mutex>

namespace quorvel {

// The values the pipeline reads while it runs. The model writes them on the main thread;
// the worker reads them under the lock. `model` is touched on the main thread only.
struct AudioGeneratorViewModel::Inputs {
    mutable std::mutex mutex;
    QString prompt;
    QSet<StemType> selectedStems;
    std::optional<QString> userEmail;
    QPointer<AudioGeneratorViewModel> model;

    template <typename T> T read(T Inputs::*field) const {
        const std::lock_guard lock(mutex);
        return this->*field;
    }
    template <typename T> void write(T Inputs::*field, const T& value) {
        const std::lock_guard lock(mutex);
        this->*field = value;
    }
};

// Everything one run needs, kept alive by the run itself.
struct AudioGeneratorViewModel::Run {
    std::shared_ptr<AudioGenerationClient> replicateAPI;
    std::shared_ptr<StemSeparationClient> demucsAPI;
    SoundLibrary library;
    std::shared_ptr<const RunJournal> journal;
    std::shared_ptr<Inputs> inputs;
    QUuid placeholderId;
    // The user who started the run: its stems are theirs even when the session ends or
    // another user signs in before they are stored.
    std::optional<QString> userEmail;
    // Loop-ready stems, as chosen when the run started.
    bool loopReady = false;
};

AudioGeneratorViewModel::AudioGeneratorViewModel(
    std::shared_ptr<AudioGenerationClient> replicateAPI,
    std::shared_ptr<StemSeparationClient> demucsAPI, SoundLibrary library, QObject* parent)
    : QObject(parent)
    , m_replicateAPI(std::move(replicateAPI))
    , m_demucsAPI(std::move(demucsAPI))
    , m_library(std::move(library))
    , m_inputs(std::make_shared<Inputs>()) {
    m_inputs->model = this;
    setupSavedDirectory();
}

AudioGeneratorViewModel::~AudioGeneratorViewModel() = default;

void AudioGeneratorViewModel::setBpm(double bpm) {
    if (bpm == m_bpm)
        return;
    m_bpm = bpm;
    emit bpmChanged();
}

void AudioGeneratorViewModel::setSelectedKey(std::optional<MusicalKey> key) {
    if (key == m_selectedKey)
        return;
    m_selectedKey = key;
    emit selectedKeyChanged();
}

void AudioGeneratorViewModel::setCurrentUserEmail(const std::optional<QString>& email) {
    if (email == m_currentUserEmail)
        return;
    m_currentUserEmail = email;
    m_inputs->write(&Inputs::userEmail, email);
    loadSavedFiles();
}

void AudioGeneratorViewModel::updatePromptWithBPM(const QString& baseText) {
    m_prompt = composePrompt(baseText, m_selectedKey, m_bpm);
    m_inputs->write(&Inputs::prompt, m_prompt);
    emit promptChanged();
}

void AudioGeneratorViewModel::toggleStem(StemType stem) {
    if (!m_selectedStems.remove(stem))
        m_selectedStems.insert(stem);
    m_inputs->write(&Inputs::selectedStems, m_selectedStems);
    emit selectedStemsChanged();
}

void AudioGeneratorViewModel::generateAudio() {
    if (m_prompt.isEmpty())
        return;
    if (m_selectedStems.isEmpty()) {
        setErrorMessage(QStringLiteral("Please select at least one stem"));
        return;
    }
    setIsGenerating(true);
    setGeneratingPrompt(m_prompt);
    setErrorMessage(std::nullopt);
    setGeneratedAudioURL(std::nullopt);

    const AudioFile placeholder{QUuid::createUuid(),
                                QUrl::fromLocalFile(QString()),
                                m_prompt,
                                QDateTime::currentDateTime(),
                                QStringLiteral("processing..."),
                                std::nullopt,
                                static_cast<qint64>(m_bpm),
                                m_selectedKey ? std::optional(m_selectedKey->rawValue())
                                              : std::nullopt,
                                std::nullopt};
    handOff(m_inputs, [placeholder](auto& model) { model.insertRecord(placeholder); });

    auto run =
        std::make_shared<Run>(Run{m_replicateAPI, m_demucsAPI, m_library, m_journal, m_inputs,
                                  placeholder.id, m_currentUserEmail, m_loopReady});
    m_runStop = {placeholder.id, platform::BackgroundTasks::start(
                                     [run](std::stop_token stop) { runPipeline(run, stop); })};
}

void AudioGeneratorViewModel::stopGeneration() {
    if (m_runStop)
        m_runStop->second.request_stop();
}

void AudioGeneratorViewModel::runPipeline(const std::shared_ptr<Run>& run,
                                          const std::stop_token& stop) {
    const auto& inputs = run->inputs;
    GenerationRun::Inputs reads;
    reads.prompt = [inputs] { return inputs->read(&Inputs::prompt); };
    reads.selectedStems = [inputs] { return inputs->read(&Inputs::selectedStems); };
    reads.userEmail = [email = run->userEmail] { return email; };
    reads.loopReady = run->loopReady;
    reads.stageStarted = [inputs](GenerationRun::Stage stage) {
        handOff(inputs, [stage](auto& model) {
            emit model.stageStarted(stage == GenerationRun::Stage::generating ? Stage::generating
                                                                              : Stage::separating);
        });
    };
    reads.stemStored = [inputs](StemType stem, const AudioFile& record) {
        announceStored(inputs, stem, record);
    };
    const GenerationRun::Result result = GenerationRun::run(
        {run->replicateAPI, run->demucsAPI, run->library, run->journal}, reads, stop);
    const std::optional<QString> error =
        result.failure ? std::optional(QStringLiteral("Error: ") + *result.failure) : std::nullopt;
    handOff(inputs, [id = run->placeholderId, result, error](auto& model) {
        for (const auto& [stem, cause] : result.missing)
            emit model.stemMissing(stem, cause);
        model.finishRun(id, result.stored, error);
    });
}

void AudioGeneratorViewModel::finishRun(const QUuid& placeholderId, const QList<QUrl>& stored,
                                        const std::optional<QString>& error) {
    const auto placeholder =
        std::find_if(m_savedAudioFiles.begin(), m_savedAudioFiles.end(),
                     [&](const AudioFile& file) { return file.id == placeholderId; });
    if (placeholder != m_savedAudioFiles.end())
        removeRecordAt(static_cast<int>(placeholder - m_savedAudioFiles.begin()));
    if (error)
        setErrorMessage(error);
    else if (!stored.isEmpty())
        setGeneratedAudioURL(stored.first());
    setIsGenerating(false);
    setGeneratingPrompt(QString());
    if (m_runStop && m_runStop->first == placeholderId)
        m_runStop.reset();
    emit generationFinished();
}

void AudioGeneratorViewModel::setupSavedDirectory() const {
    m_library.setupSavedDirectory();
}

// Reading every sidecar of a large library takes a while, so the listing runs on a worker
// and the whole list is handed over once. A listing asked for later (a new user) wins.
void AudioGeneratorViewModel::loadSavedFiles() {
    const quint64 request = ++m_loadRequest;
    m_loading = true;
    m_insertedDuringLoad.clear();
    platform::BackgroundTasks::start([library = m_library, email = m_currentUserEmail,
                                      inputs = m_inputs, request](const std::stop_token&) {
        auto files = library.loadSavedFiles(email);
        handOff(inputs, [request, files = std::move(files)](auto& model) {
            model.finishLoad(request, files);
        });
    });
}

void AudioGeneratorViewModel::finishLoad(quint64 request,
                                         const std::optional<QList<AudioFile>>& files) {
    if (request != m_loadRequest)
        return;
    if (files) {
        // A record inserted while the folder was read (the placeholder of a run just
        // started, a stem stored meanwhile) stays on top unless the listing has it.
        QList<AudioFile> merged = *files;
        for (const AudioFile& added : std::as_const(m_insertedDuringLoad)) {
            const auto listed = [&](const AudioFile& file) { return file.url == added.url; };
            const bool ours = added.url.isEmpty() || added.userEmail == m_currentUserEmail;
            if (ours && std::none_of(merged.cbegin(), merged.cend(), listed))
                merged.prepend(added);
        }
        setSavedAudioFiles(std::move(merged));
    }
    m_loading = false;
    m_insertedDuringLoad.clear();
    emit savedFilesLoaded();
}

std::optional<QUrl> AudioGeneratorViewModel::saveSingleStemFile(const QUrl& stem,
                                                                const QString& prompt,
                                                                StemType stemType) {
    const auto record =
        m_library.saveSingleStemFile(stem, prompt, stemType, m_inputs->read(&Inputs::userEmail));
    if (!record)
        return std::nullopt;
    announceStored(m_inputs, stemType, *record);
    return record->url;
}

void AudioGeneratorViewModel::announceStored(const std::shared_ptr<Inputs>& inputs,
                                             StemType stemType, const AudioFile& record) {
    handOff(inputs, [record, stemType](AudioGeneratorViewModel& model) {
        // The list shows the signed-in user's sounds only; a stem of a user who has signed
        // out since the run began stays in the folder for their next visit.
        if (record.userEmail == model.m_currentUserEmail)
            model.insertRecord(record);
        emit model.stemStored(stemType, record.url);
    });
}

void AudioGeneratorViewModel::handOff(const std::shared_ptr<Inputs>& inputs,
                                      std::function<void(AudioGeneratorViewModel&)> announce) {
    platform::postToMain([inputs, announce = std::move(announce)] {
        if (AudioGeneratorViewModel* model = inputs->model.data())
            announce(*model);
    });
}

void AudioGeneratorViewModel::deleteAudioFile(const AudioFile& record) {
    for (int row = static_cast<int>(m_savedAudioFiles.size()) - 1; row >= 0; --row) {
        if (m_savedAudioFiles[row].id == record.id)
            removeRecordAt(row);
    }
    m_library.deleteAudioFile(record);
}

std::optional<QUrl> AudioGeneratorViewModel::trimSilence(const QUrl& from, const QUrl& to,
                                                         float silenceThreshold) {
    return quorvel::trimSilence(from, to, silenceThreshold);
}

void AudioGeneratorViewModel::insertRecord(const AudioFile& record) {
    emit savedAudioFileAboutToBeInserted(0);
    m_savedAudioFiles.insert(0, record);
    if (m_loading)
        m_insertedDuringLoad.append(record);
    emit savedAudioFileInserted(0);
    emit savedAudioFilesChanged();
}

void AudioGeneratorViewModel::removeRecordAt(int row) {
    emit savedAudioFileAboutToBeRemoved(row);
    const QUuid id = m_savedAudioFiles.takeAt(row).id;
    m_insertedDuringLoad.removeIf([&](const AudioFile& file) { return file.id == id; });
    emit savedAudioFileRemoved(row);
    emit savedAudioFilesChanged();
}

void AudioGeneratorViewModel::setSavedAudioFiles(QList<AudioFile> files) {
    emit savedAudioFilesAboutToBeReset();
    m_savedAudioFiles = std::move(files);
    emit savedAudioFilesReset();
    emit savedAudioFilesChanged();
}

void AudioGeneratorViewModel::setErrorMessage(const std::optional<QString>& message) {
    m_errorMessage = message;
    emit errorMessageChanged();
}

void AudioGeneratorViewModel::setIsGenerating(bool generating) {
    m_isGenerating = generating;
    emit isGeneratingChanged();
}

void AudioGeneratorViewModel::setGeneratingPrompt(const QString& prompt) {
    m_generatingPrompt = prompt;
    emit generatingPromptChanged();
}

void AudioGeneratorViewModel::setGeneratedAudioURL(const std::optional<QUrl>& url) {
    m_generatedAudioURL = url;
    emit generatedAudioURLChanged();
}

} // namespace quorvel
