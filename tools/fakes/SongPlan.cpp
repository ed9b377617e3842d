/*
 * Turns a prompt, a seed and a tempo drift into a plan: tempo, key, style and a range of beats for
 * each part. fromPrompt does all the reading and fills the plan; the other methods only derive
 * frames, notes, chords and a text summary from it. The same inputs give the same plan, and every
 * part window goes through one beat-to-frame conversion.
 */
#include "fakes/SongPlan.h"

#include "core/PromptReading.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace quorvel::fakes {

namespace {

// Semitones above the root for each of the seven scale degrees.
constexpr std::array<int, 7> majorScale{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> minorScale{0, 2, 3, 5, 7, 8, 10};
// Degrees count from 0, so 4 is the fifth chord, V.
constexpr std::array<int, 4> majorProgression{0, 4, 5, 3}; // I V vi IV
constexpr std::array<int, 4> minorProgression{0, 5, 2, 6}; // i VI III VII

// Silence before each part starts and after it ends, in seconds, indexed by `StemType`. The
// parts enter one after another, so trimming each stem has a different amount to remove.
constexpr std::array<double, 4> leadIn{2.0, 1.0, 1.5, 0.5};
constexpr std::array<double, 4> tail{2.5, 1.5, 1.0, 0.6};

// Matches whole words in any case: "house" is found in "House music" but not in "warehouse". The
// word goes into the pattern unescaped, so it must be plain letters.
bool mentions(const QString& prompt, const QString& word) {
    const QRegularExpression pattern(QStringLiteral("\\b") + word + QStringLiteral("\\b"),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(prompt).hasMatch();
}

// Packs the first 8 digest bytes, highest first. Unlike qHash, whose seed can vary by process,
// this is the same on every run. The unsigned cast keeps bytes above 127 from overwriting higher
// bits by sign extension.
std::uint64_t promptHash(const QString& prompt) {
    const QByteArray digest = QCryptographicHash::hash(prompt.toUtf8(), QCryptographicHash::Sha256);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest.at(i));
    return value;
}

QString formatSeconds(double seconds) {
    return QString::number(seconds, 'f', 2);
}

} // namespace

SongPlan SongPlan::fromPrompt(const QString& prompt, std::uint64_t seed, double tempoDrift) {
    SongPlan plan;
    if (const auto tempo = detectTempo(prompt)) {
        plan.m_tempoFromPrompt = true;
        const double wanted = static_cast<double>(*tempo);
        plan.m_askedBpm = std::clamp(wanted, minimumTempo, maximumTempo);
        plan.m_tempoClamped = plan.m_askedBpm != wanted;
    }
    plan.m_tempoDrift = tempoDrift;
    // Drift applies after clamping: 120 bpm with 0.02 plays at 122.4, and a tempo at a limit may
    // go past it. The drift must stay above -1 to keep the beat length positive.
    plan.m_bpm = plan.m_askedBpm * (1.0 + tempoDrift);
    if (const auto name = detectKey(prompt, MusicalKey::detectionOrder())) {
        if (const auto key = MusicalKey::fromRawValue(*name)) {
            plan.m_key = *key;
            plan.m_keyFromPrompt = true;
        }
    }
    plan.m_seed = seed;
    // The multiplier is odd, so different seeds always give different values for one prompt; seed
    // 0 leaves the prompt's hash unchanged.
    plan.m_randomSeed = promptHash(prompt) ^ (seed * 0x9E3779B97F4A7C15ULL);
    plan.m_ambient = mentions(prompt, QStringLiteral("ambient"));
    plan.m_drums = !plan.m_ambient;
    plan.m_vocals = !mentions(prompt, QStringLiteral("instrumental"));
    plan.m_fourOnTheFloor =
        mentions(prompt, QStringLiteral("techno")) || mentions(prompt, QStringLiteral("house"));

    const double beatSeconds = 60.0 / plan.m_bpm;
    for (const StemType part : StemType::allCases()) {
        // Rounding up here and down below keeps both silences at least as long as the tables ask.
        // At 100 bpm a beat lasts 0.6 s, so a 2.0 s lead-in starts on beat 4, at 2.4 s.
        plan.m_firstBeat[part] = static_cast<int>(std::ceil(leadIn[part] / beatSeconds));
        plan.m_endBeat[part] = static_cast<int>(std::floor((seconds - tail[part]) / beatSeconds));
    }
    // An end equal to the start marks a silent part. This must follow the loop, which would
    // overwrite it.
    if (!plan.m_drums)
        plan.m_endBeat[StemType::drums] = plan.m_firstBeat[StemType::drums];
    if (!plan.m_vocals)
        plan.m_endBeat[StemType::vocals] = plan.m_firstBeat[StemType::vocals];
    return plan;
}

// Each beat is rounded from its own position, so rounding errors do not add up over the song.
std::size_t SongPlan::beatFrame(double beat) const {
    return static_cast<std::size_t>(std::llround(beat * beatFrames()));
}

PartWindow SongPlan::window(StemType part) const {
    // If the lead-in and tail leave no room, max() makes the window empty instead of reversed.
    return {beatFrame(m_firstBeat[part]), beatFrame(std::max(m_firstBeat[part], m_endBeat[part]))};
}

int SongPlan::scaleNote(int degree, int lowestNote) const {
    const auto& scale = isMinor() ? minorScale : majorScale;
    // Finds the lowest root at or above lowestNote; the second modulo handles negative
    // differences. Tonic 2 with lowest note 40 gives 40 + 10 = 50.
    int root = lowestNote + ((tonic() - lowestNote) % 12 + 12) % 12;
    // Rounds down for negative degrees too: -1 becomes octave -1, step 6, the note just below the
    // root.
    const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    const int step = degree - octave * 7;
    return root + octave * 12 + scale[static_cast<std::size_t>(step)];
}

int SongPlan::chordDegree(int bar) const {
    const auto& progression = isMinor() ? minorProgression : majorProgression;
    // The progression repeats every four bars, also backwards: bar -1 uses entry 3.
    return progression[static_cast<std::size_t>(((bar % 4) + 4) % 4)];
}

QString SongPlan::describe() const {
    QStringList lines;
    QString tempo = QStringLiteral("Tempo: %1 bpm").arg(m_askedBpm);
    if (m_tempoClamped)
        tempo += QStringLiteral(" (the prompt's tempo, limited to %1-%2)")
                     .arg(minimumTempo)
                     .arg(maximumTempo);
    else
        tempo +=
            m_tempoFromPrompt ? QStringLiteral(" (from the prompt)") : QStringLiteral(" (default)");
    if (m_tempoDrift != 0.0)
        tempo +=
            QStringLiteral("; played %1% off it, at a true tempo of %2 bpm")
                .arg(QString::number(m_tempoDrift * 100.0, 'f', 1), QString::number(m_bpm, 'f', 3));
    lines << tempo;
    lines << QStringLiteral("Key: ") + m_key.rawValue() +
                 (m_keyFromPrompt ? QStringLiteral(" (from the prompt)")
                                  : QStringLiteral(" (default)"));
    lines << QStringLiteral("Seed: %1").arg(m_seed);
    QStringList style;
    if (m_ambient)
        style << QStringLiteral("ambient: no drums, slow pads");
    // An ambient prompt has no drums, so the kick is left out even if it also says techno.
    if (m_fourOnTheFloor && m_drums)
        style << QStringLiteral("four-on-the-floor kick");
    if (!m_vocals)
        style << QStringLiteral("instrumental: no vocals");
    if (!style.isEmpty())
        lines << QStringLiteral("Style: ") + style.join(QStringLiteral(", "));
    for (const StemType part : StemType::allCases()) {
        const PartWindow span = window(part);
        lines << (span.isEmpty()
                      ? QStringLiteral("%1: silent").arg(part.rawValue())
                      : QStringLiteral("%1: %2 s to %3 s")
                            .arg(part.rawValue(), formatSeconds(double(span.start) / sampleRate),
                                 formatSeconds(double(span.end) / sampleRate)));
    }
    return lines.join(u'\n');
}

} // namespace quorvel::fakes
