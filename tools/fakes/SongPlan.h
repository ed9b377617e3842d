#pragma once

#include "core/MusicalKey.h"
#include "core/StemType.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel::fakes {

// The frames [start, end) in which one part of a song sounds; silence everywhere else.
struct PartWindow {
    std::size_t start = 0;
    std::size_t end = 0;
    bool isEmpty() const { return end <= start; }
};

// What the synthesiser makes of a prompt: tempo and key read with the application's own
// detection (defaults 120 bpm and C), the style words it understands, the beat grid and the
// window of each part. Everything random in a song derives from `randomSeed`, which mixes the
// prompt with the seed, so the same prompt and seed always plan and render the same song.
class SongPlan {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr int seconds = 30;
    static constexpr double defaultTempo = 120.0;
    static constexpr double minimumTempo = 40.0;
    static constexpr double maximumTempo = 300.0;

    // `tempoDrift` plays the song off the prompt's tempo by that fraction (0.03: 3% faster),
    // as hosted models often do; the prompt's tempo is still the one asked for.
    static SongPlan fromPrompt(const QString& prompt, std::uint64_t seed, double tempoDrift = 0.0);

    // The tempo the song is played at: the asked tempo times (1 + drift).
    double bpm() const { return m_bpm; }
    // The tempo the prompt asked for (or the default), limited to the tempo range.
    double askedBpm() const { return m_askedBpm; }
    double tempoDrift() const { return m_tempoDrift; }
    MusicalKey key() const { return m_key; }
    std::uint64_t seed() const { return m_seed; }
    std::uint64_t randomSeed() const { return m_randomSeed; }
    bool hasDrums() const { return m_drums; }
    bool hasVocals() const { return m_vocals; }
    bool isFourOnTheFloor() const { return m_fourOnTheFloor; }
    bool isAmbient() const { return m_ambient; }

    static constexpr std::size_t totalFrames() {
        return static_cast<std::size_t>(sampleRate) * seconds;
    }
    double beatFrames() const { return sampleRate * 60.0 / m_bpm; }
    // The frame at which beat `beat` (counted from the start of the song) begins.
    std::size_t beatFrame(double beat) const;
    int firstBeat(StemType part) const { return m_firstBeat[part]; }
    int endBeat(StemType part) const { return m_endBeat[part]; }
    PartWindow window(StemType part) const;

    // Pitch class of the tonic (C = 0) and whether the key is minor.
    int tonic() const { return static_cast<int>(MusicalKey::Case(m_key)) % 12; }
    bool isMinor() const { return static_cast<int>(MusicalKey::Case(m_key)) >= 12; }
    // The MIDI note of scale degree `degree` (0 = tonic; 7 = the tonic an octave up) counted
    // from the tonic at or above `lowestNote`.
    int scaleNote(int degree, int lowestNote) const;
    // The scale degree of the chord root of bar `bar`: I V vi IV in major, i VI III VII in minor.
    int chordDegree(int bar) const;

    // The lines of the prediction's "logs" that describe the song.
    QString describe() const;

private:
    double m_bpm = defaultTempo;
    double m_askedBpm = defaultTempo;
    double m_tempoDrift = 0.0;
    bool m_tempoFromPrompt = false;
    bool m_tempoClamped = false;
    MusicalKey m_key = MusicalKey::cMajor;
    bool m_keyFromPrompt = false;
    std::uint64_t m_seed = 0;
    std::uint64_t m_randomSeed = 0;
    bool m_drums = true;
    bool m_vocals = true;
    bool m_fourOnTheFloor = false;
    bool m_ambient = false;
    std::array<int, 4> m_firstBeat{};
    std::array<int, 4> m_endBeat{};
};

} // namespace quorvel::fakes
