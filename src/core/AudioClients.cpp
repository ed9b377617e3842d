/*
 * Writes a prediction intent as JSON, reads it back, and compares it with an entry of the
 * service's list.
 */
#include "core/AudioClients.h"

namespace quorvel {

QJsonObject PredictionIntent::toJson() const {
    QJsonObject json{
        {QStringLiteral("model"), model},
        {QStringLiteral("input"), input},
        {QStringLiteral("sent_at"), sentAt.toUTC().toString(Qt::ISODateWithMs)},
    };
    if (version)
        json.insert(QStringLiteral("version"), *version);
    return json;
}

std::optional<PredictionIntent> PredictionIntent::fromJson(const QJsonObject& json) {
    PredictionIntent intent;
    intent.model = json.value(u"model").toString();
    intent.input = json.value(u"input").toObject();
    intent.sentAt = QDateTime::fromString(json.value(u"sent_at").toString(), Qt::ISODateWithMs);
    if (const QJsonValue version = json.value(u"version"); version.isString())
        intent.version = version.toString();
    // Missing or wrongly typed fields have come out empty or invalid by now, so this one test
    // rejects them too.
    if (intent.model.isEmpty() || intent.input.isEmpty() || !intent.sentAt.isValid())
        return std::nullopt;
    return intent;
}

// The inputs must be equal as whole objects. `sentAt` is not compared, so two identical requests
// both match.
bool PredictionIntent::matches(const QJsonObject& listed) const {
    if (listed.value(u"model").toString() != model || listed.value(u"input").toObject() != input)
        return false;
    // A prediction made for a version names it; an official model's runs without one.
    const QJsonValue listedVersion = listed.value(u"version");
    // Versions count only when both sides name one: "a" against "b" fails, "a" against none
    // passes.
    return !version || !listedVersion.isString() || listedVersion.toString() == *version;
}

} // namespace quorvel
