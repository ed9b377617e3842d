#include "core/RunRequest.h"

#include "core/PromptComposer.h"
#include "core/PromptReading.h"
#include "core/SoundLibrary.h"
#include "core/SoundSidecar.h"

#include <QRandomGenerator>
#include <QTextBoundaryFinder>

namespace quorvel {

RunRequest RunRequest::compose(const QString& description, double bpm,
                               std::optional<MusicalKey> key, QSet<StemType> stems,
                               std::optional<QString> userEmail, bool loopReady) {
    RunRequest request;
    request.description = description;
    request.prompt = composePrompt(description, key, bpm);
    request.bpm = bpm;
    request.key = key;
    request.stems = std::move(stems);
    request.userEmail = std::move(userEmail);
    request.loopReady = loopReady;
    return request;
}

qint64 RunRequest::randomSeed() {
    return static_cast<qint64>(QRandomGenerator::global()->bounded(quint64(maxSeed) + 1));
}

std::optional<qint64> RunRequest::parseSeed(const QString& text) {
    bool ok = false;
    const qint64 seed = text.trimmed().toLongLong(&ok);
    if (!ok || seed < 0 || seed > maxSeed)
        return std::nullopt;
    return seed;
}

namespace {

// The composer's rules for text that comes back from a file a person can edit (a sidecar):
// at most `maxCharacters` user-perceived characters, and no control character but tabs and
// line breaks. A prompt is a description of at most 100 characters with its tempo and key.
bool followsTextRules(const QString& text, qsizetype maxCharacters) {
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control && character != u'\t' &&
            character != u'\n')
            return false;
        if (character == QChar(0x202E) || character == QChar(0x202D))
            return false;
    }
    if (text.size() <= maxCharacters)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count > maxCharacters)
            return false;
    }
    return true;
}

constexpr qsizetype maxDescription = 100;
constexpr qsizetype maxPrompt = 200;

} // namespace

std::optional<RunRequest> RunRequest::again(const SoundSidecar& sidecar) {
    if (!sidecar.prompt || sidecar.prompt->trimmed().isEmpty())
        return std::nullopt;
    // What is sent again is what the sidecar says: it must be what the composer could send.
    if (!followsTextRules(*sidecar.prompt, maxPrompt) ||
        !followsTextRules(sidecar.provenance.description.value_or(QString()), maxDescription) ||
        !followsTextRules(sidecar.provenance.negativePrompt.value_or(QString()), maxDescription))
        return std::nullopt;
    const SoundProvenance& provenance = sidecar.provenance;
    RunRequest request;
    request.prompt = *sidecar.prompt;
    request.description = provenance.description.value_or(SoundLibrary::cleanText(*sidecar.prompt));
    const auto tempo = sidecar.bpm ? sidecar.bpm : detectTempo(*sidecar.prompt);
    request.bpm = tempo ? double(*tempo) : 0.0;
    const auto keyName =
        sidecar.key ? sidecar.key : detectKey(*sidecar.prompt, MusicalKey::longestFirstOrder());
    request.key = keyName ? MusicalKey::fromRawValue(*keyName) : std::nullopt;
    const QStringList stems = provenance.runStems.value_or(
        sidecar.stemType ? QStringList{*sidecar.stemType} : QStringList());
    for (const QString& name : stems) {
        if (const auto stem = StemType::fromRawValue(name))
            request.stems.insert(*stem);
    }
    if (request.stems.isEmpty())
        return std::nullopt;
    request.negativePrompt = provenance.negativePrompt.value_or(QString());
    request.loopReady = provenance.loopReady.value_or(provenance.loopBars.has_value());
    request.seed = randomSeed();
    return request;
}

} // namespace quorvel
