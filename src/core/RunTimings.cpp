/*
 * Keeps one JSON object per user in the key-value store, mapping stage names to arrays of recent
 * seconds, and turns it into estimates. Recording a run extends those arrays, and their means
 * become the typical durations that the caller hands to the time-left calculation. That last step
 * is static and reads no store.
 */
#include "core/RunTimings.h"

#include "platform/KeyValueStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quorvel {

namespace {

QString keyFor(const QString& email) {
    return QStringLiteral("runs.stageSeconds.") + email;
}

// In the order a run passes through them, which secondsLeft relies on to tell finished stages from
// coming ones.
constexpr std::array<RunTimings::Stage, 5> timedStages{
    RunTimings::Stage::generating, RunTimings::Stage::separating, RunTimings::Stage::measuring,
    RunTimings::Stage::looping, RunTimings::Stage::storing};

QString nameOf(RunTimings::Stage stage) {
    return RunJournal::Entry::stageName(stage);
}

} // namespace

RunTimings::RunTimings(QString storePath)
    : m_storePath(storePath.isEmpty() ? platform::KeyValueStore::standardFilePath()
                                      : std::move(storePath)) {
}

void RunTimings::record(const QString& email, const Durations& durations) const {
    platform::KeyValueStore store(m_storePath);
    QJsonObject object =
        QJsonDocument::fromJson(store.value(keyFor(email)).value_or(QByteArray())).object();
    for (const auto& [stage, seconds] : durations.asKeyValueRange()) {
        // Written as a negation so that NaN, which fails the comparison, is dropped along with
        // negative values.
        if (stage == Stage::waiting || !(seconds >= 0))
            continue;
        QJsonArray recent = object.value(nameOf(stage)).toArray();
        recent.append(seconds);
        // The limit counts per stage, so a stage that some runs skip can keep values from older
        // runs.
        while (recent.size() > kept)
            recent.removeFirst();
        object.insert(nameOf(stage), recent);
    }
    store.setValue(keyFor(email), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

RunTimings::Durations RunTimings::typical(const QString& email) const {
    const QJsonObject object =
        QJsonDocument::fromJson(
            platform::KeyValueStore(m_storePath).value(keyFor(email)).value_or(QByteArray()))
            .object();
    Durations typical;
    for (const Stage stage : timedStages) {
        const QJsonArray recent = object.value(nameOf(stage)).toArray();
        double sum = 0;
        int count = 0;
        for (const QJsonValue& value : recent) {
            if (value.isDouble() && value.toDouble() >= 0) {
                sum += value.toDouble();
                ++count;
            }
        }
        // A stage without a usable value stays out of the map, which secondsLeft takes as unknown
        // rather than as zero.
        if (count > 0)
            typical.insert(stage, sum / count);
    }
    return typical;
}

std::optional<double> RunTimings::secondsLeft(const Durations& typical, Stage stage, double inStage,
                                              bool loopReady) {
    double left = 0;
    // Waiting matches no step of the loop, so the whole run counts from the start.
    bool reached = stage == Stage::waiting;
    for (const Stage step : timedStages) {
        if (step == Stage::looping && !loopReady)
            continue;
        const auto found = typical.constFind(step);
        if (step == stage) {
            reached = true;
            if (found == typical.cend())
                return std::nullopt;
            // With 20 s typical and 25 s spent this adds 0, not -5, so an overdue stage does not
            // shorten the later ones.
            left += std::max(0.0, *found - inStage);
            continue;
        }
        if (!reached)
            continue;
        if (found == typical.cend())
            return std::nullopt;
        left += *found;
    }
    return left;
}

} // namespace quorvel
