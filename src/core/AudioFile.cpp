#include "core/AudioFile.h"

#include "core/MusicalKey.h"
#include "core/PromptReading.h"
#include "core/SoundQuery.h"
#include "core/SoundSidecar.h"
#include "core/StemType.h"

namespace quorvel {

namespace {

// The key name as one of 24 strings shared by every record read, so that a large library
// holds a reference where it would hold a copy.
std::optional<QString> sharedKeyName(const std::optional<QString>& key) {
    static const QList<QString> names = [] {
        QList<QString> all;
        for (const MusicalKey each : MusicalKey::allCases())
            all.append(each.rawValue());
        return all;
    }();
    if (!key)
        return std::nullopt;
    for (const QString& name : names) {
        if (name == *key)
            return name;
    }
    return key;
}

// The stem type as one of the four raw values shared by every record read.
std::optional<QString> sharedStemType(const std::optional<QString>& stemType) {
    static const QList<QString> names = [] {
        QList<QString> all;
        for (const StemType each : StemType::allCases())
            all.append(each.rawValue());
        return all;
    }();
    if (!stemType)
        return std::nullopt;
    for (const QString& name : names) {
        if (name == *stemType)
            return name;
    }
    return stemType;
}

} // namespace

AudioFile AudioFile::fromSidecar(const SoundSidecar& sidecar, const QString& path,
                                 const QDateTime& createdAt) {
    const QString prompt = sidecar.prompt.value_or(QString());
    AudioFile record{
        QUuid::createUuid(),
        QUrl::fromLocalFile(path),
        sidecar.displayPrompt.value_or(prompt),
        createdAt,
        path.mid(path.lastIndexOf(u'/') + 1),
        sidecar.stems,
        storedOrReadTempo(sidecar.bpm, prompt),
        sharedKeyName(storedOrReadKey(sidecar.key, prompt, MusicalKey::longestFirstOrder())),
        sidecar.userEmail,
        sidecar.provenance.detectedBpm,
        sidecar.provenance.loopBars,
        sharedStemType(sidecar.stemType),
        sidecar.provenance.generationPrediction,
        sidecar.provenance.trimStartFrames,
        sidecar.provenance.sampleRate,
        sidecar.provenance.description,
    };
    const QString folded = SoundQuery::fold(record.prompt);
    record.foldedPrompt = folded == record.prompt ? record.prompt : folded;
    return record;
}

std::optional<qint64> AudioFile::extractedBPM() const {
    return storedOrReadTempo(bpm, prompt);
}

std::optional<QString> AudioFile::extractedKey() const {
    return storedOrReadKey(key, prompt, MusicalKey::detectionOrder());
}

} // namespace quorvel
