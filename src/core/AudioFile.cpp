#include "core/AudioFile.h"

#include "core/MusicalKey.h"
#include "core/PromptReading.h"
#include "core/SoundQuery.h"
#include "core/SoundSidecar.h"
#include "core/StemType.h"

namespace quorvel {

namespace {

// `value` as the equal one of `names`, whose strings every record read shares, so that a
// large library holds a reference where it would hold a copy; else as it is.
std::optional<QString> shared(const std::optional<QString>& value, const QList<QString>& names) {
    if (!value)
        return std::nullopt;
    for (const QString& name : names) {
        if (name == *value)
            return name;
    }
    return value;
}

template <typename Cases> QList<QString> rawValues(const Cases& cases) {
    QList<QString> all;
    for (const auto each : cases)
        all.append(each.rawValue());
    return all;
}

// The key name as one of the 24 keys', the stem type as one of the four parts'.
std::optional<QString> sharedKeyName(const std::optional<QString>& key) {
    static const QList<QString> names = rawValues(MusicalKey::allCases());
    return shared(key, names);
}

std::optional<QString> sharedStemType(const std::optional<QString>& stemType) {
    static const QList<QString> names = rawValues(StemType::allCases());
    return shared(stemType, names);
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
