/*
 * Gathers the stored stems of one run into a take, and works out its offsets, its mix file name
 * and how loud each lane plays. `Take::of` builds the take from one record and the list around it;
 * the lane functions depend only on the settings they are given.
 */
#include "core/Take.h"

#include "core/StemType.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Gives the position in `allCases`, 0 to 3; a missing or unknown stem type gets 4 and sorts last.
int stemOrder(const AudioFile& record) {
    const auto stem = record.stemType ? StemType::fromRawValue(*record.stemType) : std::nullopt;
    if (!stem)
        return 4;
    const auto all = StemType::allCases();
    return int(std::find(all.begin(), all.end(), *stem) - all.begin());
}

// The card's title without the " - Drums" its stem added.
QString titleOf(const AudioFile& record) {
    if (record.description && !record.description->trimmed().isEmpty())
        return record.description->trimmed();
    QString title = record.prompt;
    // The suffix goes only when it matches the record's own stem: a drums record turns "Rain -
    // Drums" into "Rain" but leaves "Rain - Bass" alone.
    if (const auto stem = record.stemType ? StemType::fromRawValue(*record.stemType) : std::nullopt)
        if (const QString suffix = QStringLiteral(" - ") + stem->label(); title.endsWith(suffix))
            title.chop(suffix.size());
    return title.isEmpty() ? record.fileName : title;
}

} // namespace

Take Take::of(const AudioFile& record, const QList<AudioFile>& records) {
    Take take;
    if (record.generationId && !record.generationId->isEmpty()) {
        take.id = *record.generationId;
        for (const AudioFile& other : records) {
            if (other.generationId == record.generationId && !other.url.isEmpty())
                take.stems.append(other);
        }
    }
    // Adds the record itself when the list lacks it or it has no run id, so `stems` is never
    // empty.
    if (!std::any_of(take.stems.cbegin(), take.stems.cend(),
                     [&](const AudioFile& stem) { return stem.url == record.url; }))
        take.stems.append(record);
    if (take.id.isEmpty())
        take.id = record.url.toLocalFile();
    // Stable, so stems of the same type keep the order they had in `records`.
    std::stable_sort(
        take.stems.begin(), take.stems.end(),
        [](const AudioFile& a, const AudioFile& b) { return stemOrder(a) < stemOrder(b); });
    // Title, tempo, key and time come from the record asked about, not from the first stem.
    take.title = titleOf(record);
    take.bpm = record.extractedBPM();
    take.key = record.extractedKey();
    take.createdAt = record.createdAt;
    take.loopReady = std::all_of(take.stems.cbegin(), take.stems.cend(),
                                 [](const AudioFile& stem) { return stem.loopBars.has_value(); });
    return take;
}

qint64 Take::offsetFrames(const AudioFile& stem, int rate) {
    if (!stem.trimStartFrames || *stem.trimStartFrames <= 0 || !stem.sourceRate ||
        *stem.sourceRate <= 0 || rate <= 0)
        return 0;
    // Multiplies before dividing and rounds to the nearest frame: 22050 frames at 44100 become
    // 24000 at 48000.
    return qint64(std::llround(double(*stem.trimStartFrames) * rate / double(*stem.sourceRate)));
}

QString Take::mixFileName(const QDateTime& now) const {
    // Stored files are "<name text>_<stem>_<yyyy-MM-dd_HH-mm-ss>.wav".
    static const QRegularExpression stored(QStringLiteral(
        "^(.*)_(vocals|drums|bass|other)_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d"));
    QString name;
    if (!stems.isEmpty()) {
        // The first group is greedy, so only the last stem word before the timestamp is cut:
        // "rain_bass_drums_" plus a timestamp gives "rain_bass". A name outside the pattern just
        // loses its last extension.
        const QRegularExpressionMatch match = stored.match(stems.first().fileName);
        name = match.hasMatch() ? match.captured(1)
                                : QFileInfo(stems.first().fileName).completeBaseName();
    }
    if (name.isEmpty())
        name = QStringLiteral("take");
    return name + QStringLiteral("_mix_") +
           now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".wav");
}

float laneGain(const QList<LaneSetting>& lanes, qsizetype lane) {
    if (lane < 0 || lane >= lanes.size())
        return 0.0f;
    // A lane that is both muted and soloed still counts as soloing, so it is silent itself and
    // silences every lane that is not soloed.
    const bool soloing = std::any_of(lanes.cbegin(), lanes.cend(),
                                     [](const LaneSetting& setting) { return setting.soloed; });
    const LaneSetting& setting = lanes.at(lane);
    const bool heard = !setting.muted && (!soloing || setting.soloed);
    return heard ? std::clamp(setting.volume, 0.0f, 1.0f) : 0.0f;
}

// Goes through `laneGain` so that both follow the same rules; a lone soloed lane at volume 0
// therefore gives false.
bool anyLaneAudible(const QList<LaneSetting>& lanes) {
    for (qsizetype lane = 0; lane < lanes.size(); ++lane) {
        if (laneGain(lanes, lane) > 0.0f)
            return true;
    }
    return false;
}

} // namespace quorvel
