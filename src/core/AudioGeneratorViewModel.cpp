/*
 * Holds the choices of one composer, turns them into a run request and passes on the reports of
 * the runs started from it. The prompt is composed only in updatePromptWithBPM, from the text, key
 * and tempo held at that moment, so it has to be called again after the key or tempo changes.
 * generateAudio and generateAgain both end in startRuns, which enters the new runs in
 * m_runsStarted; reports come back as signals, are matched against that list by id, and
 * runFinished takes the entry out. Recalling a user's saved choices needs
 * setRemembersChoices(true) before setCurrentUserEmail, which reads them.
 */
#include "core/AudioGeneratorViewModel.h"

#include "core/PromptComposer.h"
#include "core/SilenceTrimmer.h"
#include "core/SoundSidecar.h"
#include "platform/KeyValueStore.h"

#include <algorithm>

namespace quorvel {

namespace {

// Where the loop choice of a user is kept in the shared key-value store.
QString loopReadyKey(const QString& email) {
    // The email goes into the key as it stands, with no trimming or change of case, so another
    // spelling of it makes another key. Changing the prefix would leave the choices already saved
    // unread.
    return QStringLiteral("composer.loopReady.") + email;
}

QString runsAtOnceKey(const QString& email) {
    return QStringLiteral("composer.runsAtOnce.") + email;
}

QString keepMixKey(const QString& email) {
    return QStringLiteral("composer.keepMix.") + email;
}

// The same text is written by the setters and compared against by recallLoopReady, so a changed
// spelling would make choices saved as on read as off.
QByteArray flag(bool on) {
    return on ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

AudioGeneratorViewModel::Stage modelStage(GenerationRun::Stage stage) {
    using Stage = AudioGeneratorViewModel::Stage;
    // Without a default branch, a compiler that warns about unhandled enum values can point out a
    // stage added to GenerationRun but not here. The return after the switch covers a value
    // outside the listed ones.
    switch (stage) {
    case GenerationRun::Stage::waiting:
        return Stage::waiting;
    case GenerationRun::Stage::generating:
        return Stage::generating;
    case GenerationRun::Stage::separating:
        return Stage::separating;
    case GenerationRun::Stage::measuring:
        return Stage::measuring;
    case GenerationRun::Stage::looping:
        return Stage::looping;
    case GenerationRun::Stage::storing:
        return Stage::storing;
    }
    return Stage::generating;
}

} // namespace

AudioGeneratorViewModel::AudioGeneratorViewModel(SoundLibraryModel& library, GenerationRuns& runs,
                                                 QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_runs(runs) {
    setupSavedDirectory();
    followLibrary();
    followRuns();
}

// The order of the members in the header matters: the owned library and runs are declared before
// the two references, so they exist when the references bind to them. The runs are declared after
// the library they refer to, and so are destroyed before it.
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

// The library's announcements, passed on as this model's own (the list models of the screens
// follow the library's row signals themselves).
void AudioGeneratorViewModel::followLibrary() {
    connect(&m_library, &SoundLibraryModel::changed, this,
            &AudioGeneratorViewModel::savedAudioFilesChanged);
    connect(&m_library, &SoundLibraryModel::loaded, this,
            &AudioGeneratorViewModel::savedFilesLoaded);
}

// The reports of the run this model started; those of other windows' runs are not its own.
void AudioGeneratorViewModel::followRuns() {
    // Passing this as the context object ends the connection when the model is destroyed, so
    // shared runs that go on afterwards don't call into a dead model.
    connect(&m_runs, &GenerationRuns::stageStarted, this,
            [this](const QUuid& run, GenerationRun::Stage stage) {
                if (isOwnRun(run))
                    emit stageStarted(modelStage(stage));
            });
    connect(&m_runs, &GenerationRuns::stemStored, this,
            [this](const QUuid& run, StemType stem, const QUrl& url) {
                if (isOwnRun(run))
                    emit stemStored(stem, url);
            });
    connect(&m_runs, &GenerationRuns::finished, this, &AudioGeneratorViewModel::runFinished);
}

// The new tempo goes into the next request at once, but the prompt text keeps the old one until
// updatePromptWithBPM is called. The same holds for the key in setSelectedKey.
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
    // The email has to be set before the recall, which builds its store keys from it.
    m_currentUserEmail = email;
    recallLoopReady();
    // A shared library that lists this user already is kept up to date by its folder watch.
    m_library.setUserEmail(email);
}

void AudioGeneratorViewModel::remember(const QString& key, const QByteArray& value) const {
    // Nothing is written for a one-off composer or while nobody is signed in. The setters test the
    // email themselves as well, because they need it to build the key.
    if (m_remembersChoices && m_currentUserEmail)
        platform::KeyValueStore(platform::KeyValueStore::standardFilePath()).setValue(key, value);
}

void AudioGeneratorViewModel::setLoopReady(bool loopReady) {
    if (loopReady == m_loopReady)
        return;
    m_loopReady = loopReady;
    if (m_currentUserEmail)
        remember(loopReadyKey(*m_currentUserEmail), flag(loopReady));
    emit loopReadyChanged();
}

// Takes the last choice that is not above the count, which relies on variationChoices being in
// ascending order. A count of 3 gives 2, 9 gives 4, and 0 or less keeps the first choice, 1.
void AudioGeneratorViewModel::setVariations(int count) {
    int chosen = variationChoices[0];
    for (const int choice : variationChoices) {
        if (choice <= count)
            chosen = choice;
    }
    if (chosen == m_variations)
        return;
    m_variations = chosen;
    emit variationsChanged();
}

void AudioGeneratorViewModel::setRunsAtOnce(int runs) {
    runs = std::clamp(runs, 1, GenerationRuns::largestMaxInFlight);
    // Handed on even when this model's own number stays the same, since the runs may be shared and
    // another composer may have set a different pace meanwhile.
    m_runs.setMaxInFlight(runs);
    if (runs == m_runsAtOnce)
        return;
    m_runsAtOnce = runs;
    if (m_currentUserEmail)
        remember(runsAtOnceKey(*m_currentUserEmail), QByteArray::number(runs));
    emit runsAtOnceChanged();
}

void AudioGeneratorViewModel::setKeepMix(bool keep) {
    if (keep == m_keepMix)
        return;
    m_keepMix = keep;
    if (m_currentUserEmail)
        remember(keepMixKey(*m_currentUserEmail), flag(keep));
    emit keepMixChanged();
}

// The take choices the signed-in user made last, in any window: the loop choice and the full
// mix off, and 3 runs at once, for a user who never made one (and while nobody is signed in).
void AudioGeneratorViewModel::recallLoopReady() {
    // A composer that doesn't remember choices keeps its current ones when the user changes.
    if (!m_remembersChoices)
        return;
    bool loop = false;
    bool keepMix = false;
    int runsAtOnce = GenerationRuns::defaultMaxInFlight;
    if (m_currentUserEmail) {
        const platform::KeyValueStore store(platform::KeyValueStore::standardFilePath());
        // A missing value doesn't equal the text for true, so a choice never saved reads as off.
        loop = store.value(loopReadyKey(*m_currentUserEmail)) == flag(true);
        keepMix = store.value(keepMixKey(*m_currentUserEmail)) == flag(true);
        bool number = false;
        const int stored =
            store.value(runsAtOnceKey(*m_currentUserEmail)).value_or(QByteArray()).toInt(&number);
        // A missing or unreadable number leaves the default in place, while a readable one is
        // brought into range: a stored 0 becomes 1.
        if (number)
            runsAtOnce = std::clamp(stored, 1, GenerationRuns::largestMaxInFlight);
    }
    // The members are assigned here directly instead of through the setters, which would write the
    // values just read back to the store.
    if (runsAtOnce != m_runsAtOnce) {
        m_runsAtOnce = runsAtOnce;
        emit runsAtOnceChanged();
    }
    // The application's runs go at the pace the user signed in now chose.
    m_runs.setMaxInFlight(m_runsAtOnce);
    if (keepMix != m_keepMix) {
        m_keepMix = keepMix;
        emit keepMixChanged();
    }
    if (loop == m_loopReady)
        return;
    m_loopReady = loop;
    emit loopReadyChanged();
}

void AudioGeneratorViewModel::setAvoidText(const QString& text) {
    if (text == m_avoidText)
        return;
    m_avoidText = text;
    emit avoidTextChanged();
}

void AudioGeneratorViewModel::lockSeed(std::optional<qint64> seed) {
    // After a run with seed 42, locking without an argument locks 42. Unlocking leaves m_lastSeed
    // alone, so a later lock can take up 42 again.
    if (!seed)
        seed = m_lastSeed ? *m_lastSeed : RunRequest::randomSeed();
    if (seed == m_lockedSeed)
        return;
    m_lockedSeed = seed;
    emit seedChanged();
}

void AudioGeneratorViewModel::unlockSeed() {
    if (!m_lockedSeed)
        return;
    m_lockedSeed.reset();
    emit seedChanged();
}

void AudioGeneratorViewModel::updatePromptWithBPM(const QString& baseText) {
    m_description = baseText;
    m_prompt = composePrompt(baseText, m_selectedKey, m_bpm);
    emit promptChanged();
}

void AudioGeneratorViewModel::toggleStem(StemType stem) {
    // QSet::remove returns false when the stem was not in the set, and only then is it inserted.
    if (!m_selectedStems.remove(stem))
        m_selectedStems.insert(stem);
    emit selectedStemsChanged();
}

// While no seed is locked, each call draws a new random one, so two calls in a row can give
// requests that differ in their seed.
RunRequest AudioGeneratorViewModel::request() const {
    RunRequest request;
    request.description = m_description;
    request.prompt = m_prompt;
    request.bpm = m_bpm;
    request.key = m_selectedKey;
    request.stems = m_selectedStems;
    request.userEmail = m_currentUserEmail;
    request.loopReady = m_loopReady;
    // Only the copy in the request is trimmed; the text the user typed stays as it is. Text of
    // white space alone becomes empty.
    request.negativePrompt = m_avoidText.trimmed();
    request.seed = m_lockedSeed ? *m_lockedSeed : RunRequest::randomSeed();
    request.keepMix = m_keepMix;
    return request;
}

void AudioGeneratorViewModel::generateAudio() {
    // An empty prompt ends the call silently, while a missing stem choice is reported in
    // errorMessage.
    if (m_prompt.isEmpty())
        return;
    if (m_selectedStems.isEmpty()) {
        setErrorMessage(QStringLiteral("Please select at least one stem"));
        return;
    }
    startRuns(request());
}

bool AudioGeneratorViewModel::generateAgain(const AudioFile& sound, std::optional<qint64> seed) {
    const auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(sound.url.toLocalFile()));
    // An unreadable sidecar and one that can't be turned back into a request both end as an empty
    // optional, and so in the same message.
    auto again = sidecar ? RunRequest::again(*sidecar) : std::nullopt;
    if (!again) {
        setErrorMessage(QStringLiteral("Error: ") + sound.fileName +
                        QStringLiteral(" cannot be made again: its sidecar does not say how it "
                                       "was made"));
        return false;
    }
    // The user and the full-mix choice come from this composer as it is now, not from the sidecar.
    again->userEmail = m_currentUserEmail;
    if (seed)
        again->seed = seed;
    again->keepMix = m_keepMix;
    startRuns(*again);
    return true;
}

std::optional<qint64> AudioGeneratorViewModel::seedOf(const AudioFile& sound) {
    const auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(sound.url.toLocalFile()));
    return sidecar ? sidecar->provenance.seed : std::nullopt;
}

bool AudioGeneratorViewModel::isOwnRun(const QUuid& run) const {
    return std::any_of(m_runsStarted.cbegin(), m_runsStarted.cend(),
                       [&](const StartedRun& started) { return started.id == run; });
}

// While startRuns makes its first announcement, the entries it has just added still have null ids.
QList<QUuid> AudioGeneratorViewModel::runsInProgress() const {
    QList<QUuid> ids;
    for (const StartedRun& started : m_runsStarted)
        ids.append(started.id);
    return ids;
}

const QString& AudioGeneratorViewModel::generatingPrompt() const {
    // The method returns a reference, so the empty case needs a string that outlives the call. The
    // other reference points into the list and must not be kept across a change of it.
    static const QString none;
    return m_runsStarted.isEmpty() ? none : m_runsStarted.last().prompt;
}

void AudioGeneratorViewModel::startRuns(const RunRequest& request) {
    // The runs count as in progress before they start: whoever hears of them finds the
    // composer generating. Their ids are known once the application's runs have queued them;
    // every report of a run comes later, from the event loop.
    const qsizetype first = m_runsStarted.size();
    // The placeholders go at the end of the list. With one run going and two variations, first is
    // 1 and the new entries are 1 and 2; ids 0 and 1 are then filled into them in that order.
    for (int index = 0; index < m_variations; ++index)
        m_runsStarted.append({QUuid(), request.prompt});
    // Announced before the old message and result are cleared and before anything is queued, so
    // listeners see the composer as generating through all the steps that follow.
    runsInProgressChanged();
    setErrorMessage(std::nullopt);
    setGeneratedAudioURL(std::nullopt);
    const QList<QUuid> ids = m_runs.startVariations(request, m_variations);
    for (qsizetype index = 0; index < ids.size() && first + index < m_runsStarted.size(); ++index)
        m_runsStarted[first + index].id = ids.at(index);
    // With several variations the first run of the batch supplies the last seed, read from its
    // queued request. The request's own seed stands in when no run was queued or no status is
    // found.
    if (const auto status = ids.isEmpty() ? std::nullopt : m_runs.status(ids.first()))
        m_lastSeed = status->request.seed;
    else
        m_lastSeed = request.seed;
    emit seedChanged();
}

// The entry stays in the list, so the composer counts as generating until the run's finished
// report arrives.
void AudioGeneratorViewModel::stopGeneration() {
    if (!m_runsStarted.isEmpty())
        m_runs.stop(m_runsStarted.last().id);
}

void AudioGeneratorViewModel::stopRun(const QUuid& run) {
    m_runs.stop(run);
}

void AudioGeneratorViewModel::stopWaitingRuns() {
    m_runs.stopWaiting();
}

void AudioGeneratorViewModel::dismissRun(const QUuid& run) {
    m_library.dismissEndedRun(run);
}

// Hears of every finished run of the application and ignores those not in its list. Missing stems
// are announced first and generationFinished last, when the entry is gone and isGenerating already
// gives the new answer, which is still true if other runs go on.
void AudioGeneratorViewModel::runFinished(const QUuid& run,
                                          const GenerationRuns::Outcome& outcome) {
    const auto found = std::find_if(m_runsStarted.cbegin(), m_runsStarted.cend(),
                                    [&](const StartedRun& started) { return started.id == run; });
    if (found == m_runsStarted.cend())
        return;
    for (const auto& [stem, cause] : outcome.missing)
        emit stemMissing(stem, cause);
    // A success doesn't clear the message: if one of two variations fails and the other then
    // succeeds, the error stays beside the new sound's URL. startRuns clears both for the next
    // batch.
    if (outcome.error)
        setErrorMessage(outcome.error, outcome.unreachable);
    else if (!outcome.stored.isEmpty())
        setGeneratedAudioURL(outcome.stored.first());
    m_runsStarted.removeAt(std::distance(m_runsStarted.cbegin(), found));
    runsInProgressChanged();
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
    // The record enters the list before the signal, so whoever hears stemStored can find it there.
    // A failed save returns before either step and sets no error message.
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
    // The namespace qualifier is needed: without it the name would find this member function,
    // which would call itself without end.
    return quorvel::trimSilence(from, to, silenceThreshold);
}

void AudioGeneratorViewModel::setErrorMessage(const std::optional<QString>& message,
                                              bool unreachable) {
    m_errorMessage = message;
    // The flag can only be true together with a message, so clearing the message clears it too.
    m_errorUnreachable = message.has_value() && unreachable;
    emit errorMessageChanged();
}

// Both properties are read from m_runsStarted, so they are announced together after each change of
// the list, even when isGenerating keeps its value, as when a second run joins the first.
void AudioGeneratorViewModel::runsInProgressChanged() {
    emit isGeneratingChanged();
    emit generatingPromptChanged();
}

void AudioGeneratorViewModel::setGeneratedAudioURL(const std::optional<QUrl>& url) {
    m_generatedAudioURL = url;
    emit generatedAudioURLChanged();
}

} // namespace quorvel
