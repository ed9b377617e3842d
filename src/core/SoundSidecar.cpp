/*
 * Turns a sound's stored description into JSON and back, and works out which file it belongs in.
 * Reading goes from `read` to `parse`, which picks each key out through a small typed reader, so
 * one bad value is lost without the rest. The provenance keys lie flat in the same object as the
 * basic ones, which is why `parse` and `toJson` pass the whole object on to `readFrom` and
 * `writeTo`. A key added to one of that pair has to be added to the other under the same spelling,
 * or it will not survive a round trip.
 */
#include "core/SoundSidecar.h"

#include "platform/Diagnostics.h"
#include "platform/SmallFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <cmath>

namespace quorvel {

namespace {

// A missing key yields an undefined value, which is no string either, so missing, null and wrongly
// typed entries all end as no value. An empty string is kept as a present value.
std::optional<QString> stringValue(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The tempos a sidecar may hold; others count as absent.
constexpr qint64 minTempo = 1;
constexpr qint64 maxTempo = 999;

// The value as a signed 64-bit integer when it is a number without a fractional part.
std::optional<qint64> integralValue(const QJsonValue& value) {
    // JSON has a single number type, so `isDouble` holds for integers too.
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps an integer that fits as a 64-bit value, and the variant exposes it. Taking it from
    // there keeps large numbers such as seeds exact, where a double would round above 2^53.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double real = value.toDouble();
    // 2^63 is exact as a double; everything below it that is whole converts exactly.
    constexpr double limit = 9223372036854775808.0;
    // NaN fails the first test because it differs from itself, and infinity fails the range test.
    // 120.0 passes as 120, while 120.5 gives no value. The range must be checked before the cast,
    // which is undefined for a double that does not fit.
    if (std::trunc(real) != real || real < -limit || real >= limit)
        return std::nullopt;
    return static_cast<qint64>(real);
}

// The stem files of a "stems" object whose values are all strings; empty strings name no
// file. No value when the entry is missing, malformed or names no file at all.
std::optional<AudioStems> stemsValue(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // One entry that is not a string rejects the whole object, even under a key that names no
    // stem.
    for (const QJsonValue& entry : object) {
        if (!entry.isString())
            return std::nullopt;
    }
    AudioStems stems;
    bool any = false;
    for (const StemType stem : StemType::allCases()) {
        // A stem without an entry reads as an empty string here, so it is passed over like an
        // empty path. Keys that are no stem's raw value are ignored.
        const QString path = object.value(stem.rawValue()).toString();
        if (!path.isEmpty()) {
            stems.file(stem) = QUrl::fromLocalFile(path);
            any = true;
        }
    }
    return any ? std::optional(stems) : std::nullopt;
}

// Unlike `integralValue`, this keeps fractions, as a measured tempo or a stretch ratio needs.
std::optional<double> numberValue(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// Only JSON true and false count; 0, 1 and "true" are treated as absent.
std::optional<bool> boolValue(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// An absent value adds no key at all, in contrast to `jsonValue`, which keeps the key and writes
// null.
template <typename Value>
void insertPresent(QJsonObject& object, QLatin1StringView key, const std::optional<Value>& value) {
    if (value)
        object.insert(key, QJsonValue(*value));
}

QJsonValue jsonValue(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

// Inserting replaces an entry of the same name, so a provenance key must never share a name with
// one of the basic keys already in `object`.
void SoundProvenance::writeTo(QJsonObject& object) const {
    insertPresent(object, QLatin1StringView("model"), model);
    insertPresent(object, QLatin1StringView("model_version"), modelVersion);
    insertPresent(object, QLatin1StringView("official"), official);
    insertPresent(object, QLatin1StringView("separation_model"), separationModel);
    insertPresent(object, QLatin1StringView("separation_model_version"), separationModelVersion);
    // The nested object is written only when it will hold at least one id, so no empty
    // "prediction_ids" appears.
    if (generationPrediction || separationPrediction) {
        QJsonObject ids;
        insertPresent(ids, QLatin1StringView("generation"), generationPrediction);
        insertPresent(ids, QLatin1StringView("separation"), separationPrediction);
        object.insert(QLatin1StringView("prediction_ids"), ids);
    }
    insertPresent(object, QLatin1StringView("trim_start_frames"), trimStartFrames);
    insertPresent(object, QLatin1StringView("trim_end_frames"), trimEndFrames);
    insertPresent(object, QLatin1StringView("source_frames"), sourceFrames);
    insertPresent(object, QLatin1StringView("sample_rate"), sampleRate);
    insertPresent(object, QLatin1StringView("app_version"), appVersion);
    insertPresent(object, QLatin1StringView("detected_bpm"), detectedBpm);
    insertPresent(object, QLatin1StringView("loop_bars"), loopBars);
    insertPresent(object, QLatin1StringView("time_ratio"), timeRatio);
    insertPresent(object, QLatin1StringView("seed"), seed);
    insertPresent(object, QLatin1StringView("negative_prompt"), negativePrompt);
    insertPresent(object, QLatin1StringView("description"), description);
    // A present but empty list is written as [] and read back as an empty list, which stays
    // distinct from no list.
    if (runStems)
        object.insert(QLatin1StringView("run_stems"), QJsonArray::fromStringList(*runStems));
    insertPresent(object, QLatin1StringView("loop_ready"), loopReady);
}

SoundProvenance SoundProvenance::readFrom(const QJsonObject& object) {
    SoundProvenance provenance;
    provenance.model = stringValue(object, QLatin1StringView("model"));
    provenance.modelVersion = stringValue(object, QLatin1StringView("model_version"));
    provenance.official = boolValue(object, QLatin1StringView("official"));
    provenance.separationModel = stringValue(object, QLatin1StringView("separation_model"));
    provenance.separationModelVersion =
        stringValue(object, QLatin1StringView("separation_model_version"));
    // A missing or wrongly typed entry becomes an empty object, so both ids then come out absent
    // without a separate check.
    const QJsonObject ids = object.value(QLatin1StringView("prediction_ids")).toObject();
    provenance.generationPrediction = stringValue(ids, QLatin1StringView("generation"));
    provenance.separationPrediction = stringValue(ids, QLatin1StringView("separation"));
    const auto integral = [&](const char* key) {
        return integralValue(object.value(QLatin1StringView(key)));
    };
    provenance.trimStartFrames = integral("trim_start_frames");
    provenance.trimEndFrames = integral("trim_end_frames");
    provenance.sourceFrames = integral("source_frames");
    provenance.sampleRate = integral("sample_rate");
    provenance.appVersion = stringValue(object, QLatin1StringView("app_version"));
    // A tempo out of any music's range (a hand-edited or damaged sidecar) counts as absent.
    provenance.detectedBpm = numberValue(object, QLatin1StringView("detected_bpm"));
    // Both limits are included and fractions are kept: 127.8 stays, while 0.5 and 999.5 are
    // dropped.
    if (provenance.detectedBpm &&
        !(std::isfinite(*provenance.detectedBpm) && *provenance.detectedBpm >= minTempo &&
          *provenance.detectedBpm <= maxTempo))
        provenance.detectedBpm.reset();
    provenance.loopBars = integral("loop_bars");
    provenance.timeRatio = numberValue(object, QLatin1StringView("time_ratio"));
    provenance.seed = integral("seed");
    provenance.negativePrompt = stringValue(object, QLatin1StringView("negative_prompt"));
    provenance.description = stringValue(object, QLatin1StringView("description"));
    // Elements that are not strings are skipped one by one and the rest of the list is kept, which
    // is more lenient than `stemsValue`.
    if (const QJsonValue stems = object.value(QLatin1StringView("run_stems")); stems.isArray()) {
        QStringList names;
        for (const QJsonValue& name : stems.toArray()) {
            if (name.isString())
                names.append(name.toString());
        }
        provenance.runStems = names;
    }
    provenance.loopReady = boolValue(object, QLatin1StringView("loop_ready"));
    return provenance;
}

// Works on the text alone and never touches the disk. "/a/kick.wav" gives "/a/kick.json".
QString SoundSidecar::pathFor(const QString& audioPath) {
    const qsizetype slash = audioPath.lastIndexOf(u'/');
    const qsizetype dot = audioPath.lastIndexOf(u'.');
    // A dot that starts the file name begins a hidden name, not an extension.
    const bool hasExtension = dot > slash + 1;
    return (hasExtension ? audioPath.left(dot) : audioPath) + QStringLiteral(".json");
}

std::optional<SoundSidecar> SoundSidecar::read(const QString& path) {
    using platform::SmallFileProblem;
    const platform::SmallFile file = platform::readSmallFile(path);
    // Just these two problems are reported; any other failure to read returns no value without a
    // message.
    if (file.problem == SmallFileProblem::notRegular || file.problem == SmallFileProblem::tooLarge)
        platform::diagnostic(QStringLiteral("Skipping sidecar ") + path + QStringLiteral(": ") +
                             file.problemText);
    if (!file.bytes)
        return std::nullopt;
    return parse(*file.bytes);
}

std::optional<SoundSidecar> SoundSidecar::parse(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON with an array at the top is refused as well, since the keys can be looked up only
    // in an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SoundSidecar sidecar;
    sidecar.prompt = stringValue(object, QLatin1StringView("prompt"));
    sidecar.stemType = stringValue(object, QLatin1StringView("stem_type"));
    sidecar.displayPrompt = stringValue(object, QLatin1StringView("display_prompt"));
    sidecar.bpm = integralValue(object.value(QLatin1StringView("bpm")));
    // `integralValue` has already dropped 120.5; this drops whole numbers outside the range, such
    // as 0 or 1000. The sidecar itself remains valid without its tempo.
    if (sidecar.bpm && (*sidecar.bpm < minTempo || *sidecar.bpm > maxTempo))
        sidecar.bpm.reset();
    sidecar.key = stringValue(object, QLatin1StringView("key"));
    sidecar.userEmail = stringValue(object, QLatin1StringView("user_email"));
    sidecar.stems = stemsValue(object.value(QLatin1StringView("stems")));
    sidecar.provenance = SoundProvenance::readFrom(object);
    return sidecar;
}

// `stems` is left out, so a sidecar that is parsed and written again loses that entry. QJsonObject
// keeps its keys sorted, so the order of the inserts does not set their order in the text.
QByteArray SoundSidecar::toJson() const {
    QJsonObject object;
    object.insert(QLatin1StringView("prompt"), jsonValue(prompt));
    object.insert(QLatin1StringView("stem_type"), jsonValue(stemType));
    object.insert(QLatin1StringView("display_prompt"), jsonValue(displayPrompt));
    object.insert(QLatin1StringView("bpm"), bpm ? QJsonValue(*bpm) : QJsonValue(QJsonValue::Null));
    object.insert(QLatin1StringView("key"), jsonValue(key));
    object.insert(QLatin1StringView("user_email"), jsonValue(userEmail));
    provenance.writeTo(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace quorvel
