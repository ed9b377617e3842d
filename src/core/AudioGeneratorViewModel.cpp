#include "core/AudioGeneratorViewModel.h"

#include "core/PromptComposer.h"
#include "core/SilenceTrimmer.h"

namespace quorvel {

AudioGeneratorViewModel::AudioGeneratorViewModel(SoundLibraryModel& library, GenerationRuns& runs,
                                                 QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_runs(runs) {
    setupSavedDirectory();
    followLibrary();
    followRuns();
}

AudioGeneratorViewModel::AudioGeneratorViewModel(
    std::shared_ptr<AudioGenerationClient> replicateAPI,
    std::shared_ptr<StemSeparationClient> demucsAPI, SoundLibrary library, QObject* parent)
    : QObject(parent)
    , m_ownLibrary(std::make_unique<SoundLibraryModel>(library))
    , m_ownRuns(std::make_unique<GenerationRuns>(
          GenerationRun::Services{std::move(replicateAPI), std::move(demucsAPI), library,
                                  std::make_shared<RunJournal>()},
          *m_ownLibrary))
    , m_library(*m_ownLibrary)
    , m_runs(*m_ownRuns) {
    followLibrary();
    followRuns();
}

AudioGeneratorViewModel::~AudioGeneratorViewModel() = default;

// The library's row announcements, passed on as this model's own.
void AudioGeneratorViewModel::followLibrary() {
    using Library = SoundLibraryModel;
    using Model = AudioGeneratorViewModel;
    connect(&m_library, &Library::aboutToBeInserted, this, &Model::savedAudioFileAboutToBeInserted);
    connect(&m_library, &Library::inserted, this, &Model::savedAudioFileInserted);
    connect(&m_library, &Library::aboutToBeRemoved, this, &Model::savedAudioFileAboutToBeRemoved);
    connect(&m_library, &Library::removed, this, &Model::savedAudioFileRemoved);
    connect(&m_library, &Library::aboutToBeReset, this, &Model::savedAudioFilesAboutToBeReset);
    connect(&m_library, &Library::wasReset, this, &Model::savedAudioFilesReset);
    connect(&m_library, &Library::changed, this, &Model::savedAudioFilesChanged);
    connect(&m_library, &Library::loaded, this, &Model::savedFilesLoaded);
}

// The reports of the run this model started; those of other windows' runs are not its own.
void AudioGeneratorViewModel::followRuns() {
    connect(&m_runs, &GenerationRuns::stageStarted, this,
            [this](const QUuid& run, GenerationRun::Stage stage) {
                if (run == m_run)
                    emit stageStarted(stage == GenerationRun::Stage::generating
                                          ? Stage::generating
                                          : Stage::separating);
            });
    connect(&m_runs, &GenerationRuns::stemStored, this,
            [this](const QUuid& run, StemType stem, const QUrl& url) {
                if (run == m_run)
                    emit stemStored(stem, url);
            });
    connect(&m_runs, &GenerationRuns::finished, this, &AudioGeneratorViewModel::runFinished);
}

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
    // A shared library that lists this user already is kept up to date by its folder watch.
    m_library.setUserEmail(email);
}

void AudioGeneratorViewModel::updatePromptWithBPM(const QString& baseText) {
    m_description = baseText;
    m_prompt = composePrompt(baseText, m_selectedKey, m_bpm);
    emit promptChanged();
}

void AudioGeneratorViewModel::toggleStem(StemType stem) {
    if (!m_selectedStems.remove(stem))
        m_selectedStems.insert(stem);
    emit selectedStemsChanged();
}

RunRequest AudioGeneratorViewModel::request() const {
    RunRequest request;
    request.description = m_description;
    request.prompt = m_prompt;
    request.bpm = m_bpm;
    request.key = m_selectedKey;
    request.stems = m_selectedStems;
    request.userEmail = m_currentUserEmail;
    request.loopReady = m_loopReady;
    return request;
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
    m_run = m_runs.start(request());
}

void AudioGeneratorViewModel::stopGeneration() {
    if (m_run)
        m_runs.stop(*m_run);
}

void AudioGeneratorViewModel::runFinished(const QUuid& run,
                                          const GenerationRuns::Outcome& outcome) {
    if (run != m_run)
        return;
    for (const auto& [stem, cause] : outcome.missing)
        emit stemMissing(stem, cause);
    if (outcome.error)
        setErrorMessage(outcome.error, outcome.unreachable);
    else if (!outcome.stored.isEmpty())
        setGeneratedAudioURL(outcome.stored.first());
    setIsGenerating(false);
    setGeneratingPrompt(QString());
    m_run.reset();
    emit generationFinished();
}

void AudioGeneratorViewModel::setupSavedDirectory() const {
    m_library.storage().setupSavedDirectory();
}

void AudioGeneratorViewModel::loadSavedFiles() {
    m_library.reload();
}

std::optional<QUrl> AudioGeneratorViewModel::saveSingleStemFile(const QUrl& stem,
                                                                const QString& prompt,
                                                                StemType stemType) {
    const auto record =
        m_library.storage().saveSingleStemFile(stem, prompt, stemType, m_currentUserEmail);
    if (!record)
        return std::nullopt;
    m_library.addStored(*record);
    emit stemStored(stemType, record->url);
    return record->url;
}

void AudioGeneratorViewModel::deleteAudioFile(const AudioFile& record) {
    m_library.deleteAudioFile(record);
}

std::optional<TrashedSound> AudioGeneratorViewModel::trashAudioFile(const AudioFile& record) {
    return m_library.trashAudioFile(record);
}

bool AudioGeneratorViewModel::restoreAudioFile(const TrashedSound& trashed) {
    return m_library.restoreAudioFile(trashed);
}

std::optional<QUrl> AudioGeneratorViewModel::trimSilence(const QUrl& from, const QUrl& to,
                                                         float silenceThreshold) {
    return quorvel::trimSilence(from, to, silenceThreshold);
}

void AudioGeneratorViewModel::setErrorMessage(const std::optional<QString>& message,
                                              bool unreachable) {
    m_errorMessage = message;
    m_errorUnreachable = message.has_value() && unreachable;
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
