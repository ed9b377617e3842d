#include "core/AudioGeneratorViewModel.h"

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
    std::shared_ptr<Inputs> inputs;
    QUuid placeholderId;
    // The user who started the run: its stems are theirs even when the session ends or
    // another user signs in before they are stored.
    std::optional<QString> userEmail;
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

    auto run = std::make_shared<Run>(
        Run{m_replicateAPI, m_demucsAPI, m_library, m_inputs, placeholder.id, m_currentUserEmail});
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
    QList<QUrl> stored;
    QString temporaryCopy;
    std::optional<QString> error;
    try {
        handOff(inputs, [](auto& model) { emit model.stageStarted(Stage::generating); });
        const QUrl generated =
            run->replicateAPI->generateAudio(inputs->read(&Inputs::prompt), std::nullopt, stop);
        platform::throwIfStopped(stop);
        run->library.setupSavedDirectory();

        const QString copy = QDir(run->library.folder())
                                 .filePath(temporaryCopyName(inputs->read(&Inputs::prompt),
                                                             QDateTime::currentDateTime()));
        if (QFileInfo::exists(copy))
            QFile::remove(copy);
        QFile source(generated.toLocalFile());
        if (!source.copy(copy)) {
            throw platform::FileError(QStringLiteral("The file could not be copied to ") + copy +
                                      QStringLiteral(": ") + source.errorString());
        }
        temporaryCopy = copy;

        handOff(inputs, [](auto& model) { emit model.stageStarted(Stage::separating); });
        const AudioStems stems = run->demucsAPI->separateAudio(QUrl::fromLocalFile(copy), stop);
        QFile::remove(copy);
        temporaryCopy.clear();

        const QSet<StemType> selected = inputs->read(&Inputs::selectedStems);
        for (const StemType stem : StemType::allCases()) {
            platform::throwIfStopped(stop);
            const auto& file = stems.file(stem);
            if (!selected.contains(stem) || !file)
                continue;
            const auto url = storeStem(run->library, inputs, *file, inputs->read(&Inputs::prompt),
                                       stem, run->userEmail);
            if (url)
                stored.append(*url);
        }
    } catch (const platform::Cancelled& cancelled) {
        // A stopped run leaves no stray copy behind; stems already stored stay.
        if (!temporaryCopy.isEmpty())
            QFile::remove(temporaryCopy);
        error = QStringLiteral("Error: ") + cancelled.description();
    } catch (const platform::Failure& failure) {
        error = QStringLiteral("Error: ") + failure.description();
    } catch (const std::exception& failure) {
        error = QStringLiteral("Error: ") + QString::fromUtf8(failure.what());
    }
    handOff(inputs, [id = run->placeholderId, stored, error](auto& model) {
        model.finishRun(id, stored, error);
    });
}

void AudioGeneratorViewModel::finishRun(const QUuid& placeholderId, const QList<QUrl>& stored,
                                        const std::optional<QString>& error) {
    const auto placeholder =
        std::find_if(m_savedAudioFiles.begin(), m_savedAudioFiles.end(),
                     [&](const AudioFile& file) { return file.id == placeholderId; });
    if (placeholder != m_savedAudioFiles.end()) {
        m_savedAudioFiles.erase(placeholder);
        emit savedAudioFilesChanged();
    }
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

void AudioGeneratorViewModel::loadSavedFiles() {
    auto files = m_library.loadSavedFiles(m_currentUserEmail);
    if (!files)
        return;
    handOff(m_inputs,
            [files = std::move(*files)](auto& model) { model.setSavedAudioFiles(files); });
}

std::optional<QUrl> AudioGeneratorViewModel::saveSingleStemFile(const QUrl& stem,
                                                                const QString& prompt,
                                                                StemType stemType) {
    return storeStem(m_library, m_inputs, stem, prompt, stemType,
                     m_inputs->read(&Inputs::userEmail));
}

std::optional<QUrl> AudioGeneratorViewModel::storeStem(const SoundLibrary& library,
                                                       const std::shared_ptr<Inputs>& inputs,
                                                       const QUrl& stem, const QString& prompt,
                                                       StemType stemType,
                                                       const std::optional<QString>& userEmail) {
    const auto record = library.saveSingleStemFile(stem, prompt, stemType, userEmail);
    if (!record)
        return std::nullopt;
    handOff(inputs, [record = *record, stemType](AudioGeneratorViewModel& model) {
        // The list shows the signed-in user's sounds only; a stem of a user who has signed
        // out since the run began stays in the folder for their next visit.
        if (record.userEmail == model.m_currentUserEmail)
            model.insertRecord(record);
        emit model.stemStored(stemType, record.url);
    });
    return record->url;
}

void AudioGeneratorViewModel::handOff(const std::shared_ptr<Inputs>& inputs,
                                      std::function<void(AudioGeneratorViewModel&)> announce) {
    platform::postToMain([inputs, announce = std::move(announce)] {
        if (AudioGeneratorViewModel* model = inputs->model.data())
            announce(*model);
    });
}

void AudioGeneratorViewModel::deleteAudioFile(const AudioFile& record) {
    const auto removed =
        m_savedAudioFiles.removeIf([&](const AudioFile& file) { return file.id == record.id; });
    if (removed > 0)
        emit savedAudioFilesChanged();
    m_library.deleteAudioFile(record);
}

std::optional<QUrl> AudioGeneratorViewModel::trimSilence(const QUrl& from, const QUrl& to,
                                                         float silenceThreshold) {
    return quorvel::trimSilence(from, to, silenceThreshold);
}

void AudioGeneratorViewModel::insertRecord(const AudioFile& record) {
    m_savedAudioFiles.insert(0, record);
    emit savedAudioFilesChanged();
}

void AudioGeneratorViewModel::setSavedAudioFiles(QList<AudioFile> files) {
    m_savedAudioFiles = std::move(files);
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
