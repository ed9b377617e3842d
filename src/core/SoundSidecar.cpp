#include "core/SoundSidecar.h"

#include "platform/Diagnostics.h"
#include "platform/SmallFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <cmath>

namespace quorvel {

namespace {

std::optional<QString> stringValue(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The value as a signed 64-bit integer when it is a number without a fractional part.
std::optional<qint64> integralValue(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double real = value.toDouble();
    // 2^63 is exact as a double; everything below it that is whole converts exactly.
    constexpr double limit = 9223372036854775808.0;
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
    for (const QJsonValue& entry : object) {
        if (!entry.isString())
            return std::nullopt;
    }
    AudioStems stems;
    bool any = false;
    for (const StemType stem : StemType::allCases()) {
        const QString path = object.value(stem.rawValue()).toString();
        if (!path.isEmpty()) {
            stems.file(stem) = QUrl::fromLocalFile(path);
            any = true;
        }
    }
    return any ? std::optional(stems) : std::nullopt;
}

QJsonValue jsonValue(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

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
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SoundSidecar sidecar;
    sidecar.prompt = stringValue(object, QLatin1StringView("prompt"));
    sidecar.stemType = stringValue(object, QLatin1StringView("stem_type"));
    sidecar.displayPrompt = stringValue(object, QLatin1StringView("display_prompt"));
    sidecar.bpm = integralValue(object.value(QLatin1StringView("bpm")));
    sidecar.key = stringValue(object, QLatin1StringView("key"));
    sidecar.userEmail = stringValue(object, QLatin1StringView("user_email"));
    sidecar.stems = stemsValue(object.value(QLatin1StringView("stems")));
    return sidecar;
}

QByteArray SoundSidecar::toJson() const {
    QJsonObject object;
    object.insert(QLatin1StringView("prompt"), jsonValue(prompt));
    object.insert(QLatin1StringView("stem_type"), jsonValue(stemType));
    object.insert(QLatin1StringView("display_prompt"), jsonValue(displayPrompt));
    object.insert(QLatin1StringView("bpm"), bpm ? QJsonValue(*bpm) : QJsonValue(QJsonValue::Null));
    object.insert(QLatin1StringView("key"), jsonValue(key));
    object.insert(QLatin1StringView("user_email"), jsonValue(userEmail));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace quorvel
