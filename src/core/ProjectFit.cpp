#include "core/ProjectFit.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel {

namespace {

// A tempo as the card writes it: whole numbers bare, a measured one to a tenth.
QString tempoNumber(double bpm) {
    const double tenths = std::round(bpm * 10) / 10;
    if (tenths == std::round(tenths))
        return QString::number(static_cast<qint64>(std::llround(tenths)));
    return QString::number(tenths, 'f', 1);
}

std::optional<MusicalKey> keyOf(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    if (const auto key = MusicalKey::fromRawValue(*text))
        return key;
    return MusicalKey::fromName(*text);
}

} // namespace

std::optional<double> ProjectFit::stretchRatio(std::optional<qint64> storedBpm,
                                               std::optional<double> measuredBpm, int projectBpm) {
    if (projectBpm <= 0)
        return std::nullopt;
    double source = 0;
    if (measuredBpm && std::isfinite(*measuredBpm) && *measuredBpm > 0)
        source = *measuredBpm;
    else if (storedBpm && *storedBpm > 0)
        source = static_cast<double>(*storedBpm);
    else
        return std::nullopt;
    return source / projectBpm;
}

MusicalKey ProjectFit::transposed(MusicalKey key, int semitones) {
    const int first = key.isMinor() ? MusicalKey::cMinor : MusicalKey::cMajor;
    const int tonic = ((key.tonic() + semitones) % 12 + 12) % 12;
    return MusicalKey(static_cast<MusicalKey::Case>(first + tonic));
}

int ProjectFit::semitoneShift(MusicalKey sound, MusicalKey project) {
    const auto mixes = [&](int semitones) {
        const auto keys = project.compatibleKeys();
        return std::find(keys.begin(), keys.end(), transposed(sound, semitones)) != keys.end();
    };
    // Nearest first, down before up. Every key reaches one of the keys that mix with the
    // project within a tritone (in its own mode there are three, in the other mode the
    // relative key), so the loop always returns. Two shifts equally near never reach the
    // project's own key and a neighbour of it (they are an odd number of semitones apart),
    // so down before up only decides between two neighbours, or the tritone's two ways.
    for (int distance = 0; distance <= 6; ++distance) {
        for (const int semitones : {-distance, distance}) {
            if (mixes(semitones))
                return semitones;
        }
    }
    return 0;
}

ProjectFit ProjectFit::of(const AudioFile& record, const ProjectSetting& project) {
    ProjectFit fit;
    fit.projectBpm = project.bpm;
    fit.sourceKey = keyOf(record.extractedKey());
    if (!project.on)
        return fit;
    fit.inProject = true;
    const bool loopReady = record.loopBars && *record.loopBars > 0;
    const std::optional<double> measured = loopReady ? std::nullopt : record.detectedBpm;
    if (const auto ratio = stretchRatio(record.extractedBPM(), measured, project.bpm)) {
        fit.timeRatio = *ratio;
        fit.sourceBpm = *ratio * project.bpm;
    }
    if (fit.sourceKey && project.key) {
        fit.semitones = semitoneShift(*fit.sourceKey, *project.key);
        fit.targetKey = transposed(*fit.sourceKey, fit.semitones);
    }
    return fit;
}

QString ProjectFit::tempoText() const {
    if (!sourceBpm)
        return QStringLiteral("— BPM · plays as is");
    const QString project = QString::number(projectBpm) + QStringLiteral(" BPM");
    const QString source = tempoNumber(*sourceBpm);
    if (source == QString::number(projectBpm))
        return project;
    return project + QStringLiteral(" ← ") + source;
}

QString ProjectFit::keyText() const {
    if (!sourceKey)
        return {};
    if (!targetKey || *targetKey == *sourceKey)
        return sourceKey->rawValue();
    return targetKey->rawValue() + QStringLiteral(" ← ") + sourceKey->rawValue();
}

QString ProjectFit::fileName(const QString& original) const {
    const QFileInfo info(original);
    QString base = info.completeBaseName();
    if (sourceBpm)
        base += QStringLiteral("_%1bpm").arg(projectBpm);
    if (targetKey)
        base += u'_' + targetKey->rawValue();
    return base + QStringLiteral(".wav");
}

} // namespace quorvel
