#include "analysis/AnalysisEntry.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>

namespace quorvel::analysis {

namespace {

constexpr int beatsPerBar = 4;
// Shorter audio holds too few beats to fit a tempo through.
constexpr double minimumSeconds = 4.0;
constexpr std::size_t minimumBeats = 8;
constexpr double slowestBpm = 30.0;
constexpr double fastestBpm = 320.0;
// The tracker's analysis: window and hop in frames at 44.1 or 48 kHz.
constexpr uint_t trackerWindow = 1024;
constexpr uint_t trackerHop = 256;
// How far from its place on the grid an onset may lie and still be taken for the beat.
constexpr double onsetReachSeconds = 0.035;
// A beat is placed at the attack found for it when that is this close to the fitted grid;
// further off, the attack belongs to another sound and the beat stays on the grid.
constexpr double attackReachSeconds = 0.005;
// The onset envelope: energy of a 5 ms window, every millisecond.
constexpr int envelopeWindowHops = 5;
// A steady beat has onsets on its grid at least this much stronger than the envelope's mean
// (white noise, on the best grid it offers, scores about 4.5; the development server's songs
// 11 to 17, and 6.4 to 11 after stretching).
constexpr double minimumContrast = 5.5;
// ...and an onset near at least this share of its beats.
constexpr double minimumOnsetShare = 0.5;

// aubio plans its FFTs through FFTW, whose planner is not thread-safe: its objects are made
// and freed under one lock, so that several sounds can be analysed at once.
std::mutex& aubioLock() {
    static std::mutex lock;
    return lock;
}

struct AubioDeleter {
    void operator()(aubio_tempo_t* tempo) const {
        const std::lock_guard guard(aubioLock());
        del_aubio_tempo(tempo);
    }
    void operator()(aubio_fft_t* fft) const {
        const std::lock_guard guard(aubioLock());
        del_aubio_fft(fft);
    }
    void operator()(fvec_t* vector) const { del_fvec(vector); }
    void operator()(cvec_t* vector) const { del_cvec(vector); }
};
template <typename T> using AubioPointer = std::unique_ptr<T, AubioDeleter>;

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// What one pass over the whole sound gathers: the beats aubio's tracker reports (in seconds),
// the energy of every envelope hop (see `Envelope`), the loudest sample and the length.
struct Scan {
    std::vector<double> trackedBeats;
    std::vector<double> hopEnergy;
    float loudest = 0;
    qint64 frames = 0;
};

Scan scan(MonoAudio& audio, int envelopeHop) {
    Scan result;
    AubioPointer<aubio_tempo_t> tempo;
    {
        const std::lock_guard guard(aubioLock());
        tempo.reset(new_aubio_tempo("default", trackerWindow, trackerHop,
                                    static_cast<uint_t>(audio.sampleRate())));
    }
    AubioPointer<fvec_t> input(new_fvec(trackerHop));
    AubioPointer<fvec_t> output(new_fvec(1));
    if (!tempo || !input || !output)
        return result;
    // Whole tracker and envelope hops per block, so that only the last block ends in a part
    // of one: the tracker gets it padded with silence, the envelope leaves it out.
    const qint64 unit = std::lcm(static_cast<qint64>(trackerHop), static_cast<qint64>(envelopeHop));
    const qint64 blockFrames = unit * std::max<qint64>(1, 65536 / unit);
    std::vector<float> block(static_cast<std::size_t>(blockFrames));
    audio.rewind();
    for (qint64 count = blockFrames; count == blockFrames;) {
        count = audio.read(block.data(), blockFrames);
        for (qint64 i = 0; i < count; ++i)
            result.loudest =
                std::max(result.loudest, std::fabs(block[static_cast<std::size_t>(i)]));
        for (qint64 start = 0; start < count; start += trackerHop) {
            const qint64 hop = std::min<qint64>(trackerHop, count - start);
            std::copy_n(block.begin() + start, hop, input->data);
            std::fill(input->data + hop, input->data + trackerHop, 0.0F);
            aubio_tempo_do(tempo.get(), input.get(), output.get());
            if (output->data[0] != 0.0F)
                result.trackedBeats.push_back(aubio_tempo_get_last_s(tempo.get()));
        }
        for (qint64 start = 0; start + envelopeHop <= count; start += envelopeHop) {
            double energy = 0;
            for (qint64 i = start; i < start + envelopeHop; ++i)
                energy += static_cast<double>(block[static_cast<std::size_t>(i)]) *
                          block[static_cast<std::size_t>(i)];
            result.hopEnergy.push_back(energy);
        }
        result.frames += count;
    }
    return result;
}

// Windows of a fixed number of frames read from a second pass over the sound, in the order
// of their starts (windows may overlap).
class WindowReader {
public:
    WindowReader(MonoAudio& audio, std::size_t frames)
        : m_audio(audio)
        , m_window(frames) {
        audio.rewind();
    }

    // The window from frame `start`, which is not before the previous window's start; null when
    // the sound ends sooner.
    const float* at(qint64 start) {
        const auto size = static_cast<qint64>(m_window.size());
        const qint64 position = m_start + m_filled;
        qint64 kept = 0;
        if (start < position) {
            kept = position - start;
            std::copy(m_window.begin() + (start - m_start), m_window.begin() + m_filled,
                      m_window.begin());
        } else {
            skip(start - position);
        }
        m_start = start;
        m_filled = kept + m_audio.read(m_window.data() + kept, size - kept);
        return m_filled == size ? m_window.data() : nullptr;
    }

private:
    void skip(qint64 frames) {
        std::vector<float> scratch(static_cast<std::size_t>(std::min<qint64>(frames, 65536)));
        while (frames > 0) {
            const qint64 count =
                m_audio.read(scratch.data(), std::min(frames, static_cast<qint64>(scratch.size())));
            if (count <= 0)
                break;
            frames -= count;
        }
    }

    MonoAudio& m_audio;
    std::vector<float> m_window;
    qint64 m_start = 0;
    qint64 m_filled = 0;
};

// Beat k of a steady grid is at origin + k * period seconds.
struct Line {
    double origin = 0;
    double period = 0;
    double at(double beat) const { return origin + beat * period; }
    long long nearestBeat(double seconds) const {
        return std::llround((seconds - origin) / period);
    }
};

// Least squares through (beat number, seconds) points; no value for fewer than two beats.
std::optional<Line> fitLine(const std::vector<std::pair<long long, double>>& points) {
    if (points.size() < 2)
        return std::nullopt;
    double meanBeat = 0, meanTime = 0;
    for (const auto& [beat, time] : points) {
        meanBeat += static_cast<double>(beat);
        meanTime += time;
    }
    meanBeat /= static_cast<double>(points.size());
    meanTime /= static_cast<double>(points.size());
    double covariance = 0, variance = 0;
    for (const auto& [beat, time] : points) {
        covariance += (static_cast<double>(beat) - meanBeat) * (time - meanTime);
        variance += (static_cast<double>(beat) - meanBeat) * (static_cast<double>(beat) - meanBeat);
    }
    if (variance <= 0 || covariance <= 0)
        return std::nullopt;
    const double period = covariance / variance;
    return Line{meanTime - period * meanBeat, period};
}

// How many of `beats` lie within 12% of a period of the grid `origin` + k * `period`.
std::ptrdiff_t agreeingBeats(const std::vector<double>& beats, double origin, double period) {
    return std::count_if(beats.begin(), beats.end(), [origin, period](double time) {
        return std::fabs(std::remainder(time - origin, period)) < 0.12 * period;
    });
}

// The grid period, near the median spacing of the tracker's beats, with a phase that most of
// them agree with. The median spacing alone is quantised to the tracker's hop (at 48 kHz,
// 1% off at 176 bpm), and a grid with that period slips off the beats within a few seconds,
// so that too few of them agree with any phase of it: periods within 2% of it are tried.
double agreeingPeriod(const std::vector<double>& beats, double spacing) {
    double best = spacing;
    std::ptrdiff_t bestCount = -1;
    for (int step = 0; step <= 80; ++step) {
        // 0, +0.05%, -0.05%, +0.1%, ...: on a tie the period nearest the spacing wins.
        const int offset = (step + 1) / 2 * (step % 2 == 1 ? 1 : -1);
        const double period = spacing * (1.0 + 0.0005 * offset);
        for (const double origin : beats) {
            const std::ptrdiff_t count = agreeingBeats(beats, origin, period);
            if (count > bestCount) {
                bestCount = count;
                best = period;
            }
        }
    }
    return best;
}

// A first grid through the tracker's beats: the median spacing numbers them (or, with
// `searchPeriod`, the period near it that most beats agree with), so that a skipped or
// doubled beat does not bend the line, and beats far off it are left out.
std::optional<Line> fitTrackedBeats(const std::vector<double>& beats, bool searchPeriod) {
    if (beats.size() < minimumBeats)
        return std::nullopt;
    std::vector<double> spacings;
    for (std::size_t i = 1; i < beats.size(); ++i)
        spacings.push_back(beats[i] - beats[i - 1]);
    const double spacing = median(spacings);
    if (spacing <= 0)
        return std::nullopt;
    const double period = searchPeriod ? agreeingPeriod(beats, spacing) : spacing;
    // The tracker may follow off-beats for a while: the phase is the one most beats agree on.
    const auto agreeing = [&beats, period](double origin) {
        return agreeingBeats(beats, origin, period);
    };
    std::optional<Line> line = Line{
        *std::max_element(beats.begin(), beats.end(),
                          [&agreeing](double a, double b) { return agreeing(a) < agreeing(b); }),
        period};
    for (int round = 0; round < 4; ++round) {
        std::vector<std::pair<long long, double>> points;
        for (const double time : beats) {
            const long long beat = line->nearestBeat(time);
            if (std::fabs(time - line->at(static_cast<double>(beat))) < 0.12 * line->period)
                points.emplace_back(beat, time);
        }
        if (points.size() < minimumBeats || points.size() * 10 < beats.size() * 4)
            return std::nullopt;
        line = fitLine(points);
        if (!line)
            return std::nullopt;
    }
    return line;
}

// Where the sound starts and how it rises: energy over a short window every millisecond,
// and the rise of its logarithm from one millisecond to the next. A beat's attack is the
// steepest rise near it.
struct Envelope {
    int hop = 1;
    double hopSeconds = 0.001;
    std::vector<float> energy;
    std::vector<float> rise;

    double seconds(std::size_t index) const { return static_cast<double>(index) * hopSeconds; }
    std::size_t index(double seconds) const {
        return static_cast<std::size_t>(std::max(0.0, std::floor(seconds / hopSeconds)));
    }
};

Envelope onsetEnvelope(const std::vector<double>& hopEnergy, int hop, int sampleRate) {
    Envelope envelope;
    envelope.hop = hop;
    envelope.hopSeconds = static_cast<double>(envelope.hop) / sampleRate;
    const std::size_t hops = hopEnergy.size();
    // The window of hop h covers hops h-4 .. h, so that a sound starting in hop h shows
    // there first.
    envelope.energy.assign(hops, 0.0F);
    double sum = 0;
    for (std::size_t h = 0; h < hops; ++h) {
        sum += hopEnergy[h];
        if (h >= static_cast<std::size_t>(envelopeWindowHops))
            sum -= hopEnergy[h - envelopeWindowHops];
        envelope.energy[h] = static_cast<float>(std::max(0.0, sum));
    }
    const float loudest =
        hops > 0 ? *std::max_element(envelope.energy.begin(), envelope.energy.end()) : 0.0F;
    const double floor = loudest * 1e-5 + 1e-20;
    envelope.rise.assign(hops, 0.0F);
    for (std::size_t h = 1; h < hops; ++h) {
        const double rise =
            std::log10((envelope.energy[h] + floor) / (envelope.energy[h - 1] + floor));
        envelope.rise[h] = static_cast<float>(std::max(0.0, rise));
    }
    return envelope;
}

// The strongest (and of equals the first) rise within `reach` seconds of `seconds`.
std::pair<std::size_t, float> strongestRise(const Envelope& envelope, double seconds,
                                            double reach) {
    const std::size_t first = envelope.index(seconds - reach);
    const std::size_t last = std::min(envelope.rise.size(), envelope.index(seconds + reach) + 1);
    std::pair<std::size_t, float> best{first, -1.0F};
    for (std::size_t h = first; h < last; ++h) {
        if (envelope.rise[h] > best.second)
            best = {h, envelope.rise[h]};
    }
    return best;
}

// The beats of the grid, from the first that sounds to the last that sounds on.
struct BeatRange {
    long long first = 0;
    long long last = -1;
};

BeatRange soundingBeats(const Envelope& envelope, const Line& line) {
    const float loudest = *std::max_element(envelope.energy.begin(), envelope.energy.end());
    const float threshold = loudest * 1e-3F; // 30 dB under the loudest
    const auto loud = [threshold](float energy) { return energy > threshold; };
    const auto firstLoud = std::find_if(envelope.energy.begin(), envelope.energy.end(), loud);
    const auto lastLoud = std::find_if(envelope.energy.rbegin(), envelope.energy.rend(), loud);
    if (firstLoud == envelope.energy.end())
        return {};
    const double start =
        envelope.seconds(static_cast<std::size_t>(firstLoud - envelope.energy.begin()));
    // The window of the last loud hop reaches back five hops.
    const double end =
        envelope.seconds(envelope.energy.size() -
                         static_cast<std::size_t>(lastLoud - envelope.energy.rbegin())) -
        envelopeWindowHops * envelope.hopSeconds;
    // A part that starts on a beat may start a little before the attack is found; a beat
    // counts at the end when the sound lasts at least half of it.
    return {static_cast<long long>(std::ceil((start - line.origin) / line.period - 0.1)),
            static_cast<long long>(std::floor((end - line.origin) / line.period - 0.5))};
}

struct Onsets {
    std::vector<std::pair<long long, double>> points; // beat number, attack seconds
    double share = 0;                                 // of the beats that have an attack
};

// The attack near each beat of the range: taken when it is at least a third as strong as
// the beats' typical attack (a rest has none; a quiet off-beat sound is not a beat).
Onsets findOnsets(const Envelope& envelope, const Line& line, const BeatRange& range) {
    const double reach = std::min(onsetReachSeconds, line.period / 8);
    std::vector<std::pair<long long, std::pair<std::size_t, float>>> candidates;
    std::vector<double> strengths;
    for (long long beat = range.first; beat <= range.last; ++beat) {
        const auto rise = strongestRise(envelope, line.at(static_cast<double>(beat)), reach);
        candidates.emplace_back(beat, rise);
        strengths.push_back(rise.second);
    }
    const double threshold = median(strengths) / 3;
    Onsets onsets;
    for (const auto& [beat, rise] : candidates) {
        if (rise.second > 0 && rise.second >= threshold)
            onsets.points.emplace_back(beat, envelope.seconds(rise.first));
    }
    onsets.share = candidates.empty() ? 0.0
                                      : static_cast<double>(onsets.points.size()) /
                                            static_cast<double>(candidates.size());
    return onsets;
}

// The line through the attacks, leaving out those more than `tolerance` seconds off it.
std::optional<Line> fitOnsets(const Onsets& onsets, Line line, double tolerance) {
    std::vector<std::pair<long long, double>> kept;
    for (const auto& [beat, time] : onsets.points) {
        if (std::fabs(time - line.at(static_cast<double>(beat))) <= tolerance)
            kept.emplace_back(beat, time);
    }
    if (kept.size() < minimumBeats)
        return std::nullopt;
    return fitLine(kept);
}

// Whether the tracker locked on to half the tempo, or on to the off-beats at half the tempo:
// the points half-way between its beats attack more strongly than its beats do (on the true
// grid of the development server's songs, the off-beats are hats and passing notes, about
// half as strong). A slip of the tracker to every other beat on the stronger beats is not
// seen here: the asked tempo settles that (see `trackBeats`).
bool followedEveryOtherBeat(const Envelope& envelope, const Line& line, const BeatRange& range) {
    const double reach = std::min(onsetReachSeconds, line.period / 8);
    std::vector<double> onBeat, offBeat;
    for (long long beat = range.first; beat <= range.last; ++beat) {
        onBeat.push_back(strongestRise(envelope, line.at(static_cast<double>(beat)), reach).second);
        offBeat.push_back(
            strongestRise(envelope, line.at(static_cast<double>(beat) + 0.5), reach).second);
    }
    const double ratio = median(offBeat) / std::max(median(onBeat), 1e-9);
    return ratio > 1.0 && 60.0 / line.period * 2 <= fastestBpm;
}

// The grid at the metrical level (the tracked tempo doubled or halved, as often as needed)
// nearest to `expectedBpm`; its phase is set by `alignToAttacks` afterwards.
Line nearestLevel(Line line, double expectedBpm) {
    while (60.0 / line.period < expectedBpm / std::sqrt(2.0) &&
           60.0 / line.period * 2 <= fastestBpm)
        line.period /= 2;
    while (60.0 / line.period > expectedBpm * std::sqrt(2.0) &&
           60.0 / line.period / 2 >= slowestBpm)
        line.period *= 2;
    return line;
}

// The grid moved, by whole milliseconds within one period, to where the sum of the attacks
// right on its beats is largest. The tracker's phase can be off by a fraction of a beat (or,
// after a change of level, sit on the wrong set of alternate beats); the strongest regular
// attacks are the beat.
Line alignToAttacks(const Envelope& envelope, Line line, const BeatRange& range) {
    double bestScore = -1;
    double bestShift = 0;
    for (double shift = 0; shift < line.period; shift += envelope.hopSeconds) {
        double score = 0;
        for (long long beat = range.first; beat <= range.last; ++beat)
            score +=
                strongestRise(envelope, line.at(static_cast<double>(beat)) + shift, 0.003).second;
        if (score > bestScore) {
            bestScore = score;
            bestShift = shift;
        }
    }
    line.origin += bestShift;
    return line;
}

// How much stronger the rises are right on the grid's beats than on average.
double gridContrast(const Envelope& envelope, const Line& line, const BeatRange& range) {
    double onGrid = 0;
    for (long long beat = range.first; beat <= range.last; ++beat)
        onGrid += strongestRise(envelope, line.at(static_cast<double>(beat)), 0.003).second;
    onGrid /= static_cast<double>(range.last - range.first + 1);
    const double overall = std::accumulate(envelope.rise.begin(), envelope.rise.end(), 0.0) /
                           static_cast<double>(envelope.rise.size());
    return overall > 0 ? onGrid / overall : 0.0;
}

int barPhase(long long beat) {
    return static_cast<int>(((beat % beatsPerBar) + beatsPerBar) % beatsPerBar);
}

// Which beat of every four starts a bar. Harmony changes on the bar line far more often than
// within a bar (chords and bass roots are held for a bar or longer), and the kick drum plays
// on the first beat of a bar more often than on any other. So each beat is scored by how far
// its pitch-class profile (chroma, 55 Hz to 2 kHz, measured just after the beat's attack)
// moved away from the previous beat's, plus half as much weight for its low end (under
// 150 Hz); each of the four phases averages the scores of its beats, each kind of score
// scaled by its largest phase average, and the phase with the highest sum wins. With no
// harmony at all the low end decides, and a tie keeps the earliest phase, which makes the
// first beat that sounds the downbeat.
int downbeatPhase(MonoAudio& audio, qint64 frames, const Line& line, const BeatRange& range) {
    const int sampleRate = audio.sampleRate();
    const double periodFrames = line.period * sampleRate;
    uint_t size = 1024;
    while (size * 2 <= std::min(16384.0, 0.6 * periodFrames))
        size *= 2;
    AubioPointer<aubio_fft_t> fft;
    {
        const std::lock_guard guard(aubioLock());
        fft.reset(new_aubio_fft(size));
    }
    AubioPointer<fvec_t> frame(new_fvec(size));
    AubioPointer<cvec_t> spectrum(new_cvec(size));
    if (!fft || !frame || !spectrum)
        return 0;
    WindowReader windows(audio, size);

    std::array<double, beatsPerBar> change{}, low{};
    std::array<int, beatsPerBar> changeCount{}, lowCount{};
    std::array<double, 12> previous{};
    bool havePrevious = false;
    const double binHz = static_cast<double>(sampleRate) / size;
    for (long long beat = range.first; beat <= range.last; ++beat) {
        const auto start = static_cast<long long>(
            std::llround((line.at(static_cast<double>(beat)) + 0.1 * line.period) * sampleRate));
        if (start < 0 || start + static_cast<long long>(size) > frames)
            continue;
        const float* window = windows.at(start);
        if (window == nullptr)
            break;
        for (uint_t i = 0; i < size; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / size);
            frame->data[i] = static_cast<float>(window[i] * hann);
        }
        aubio_fft_do(fft.get(), frame.get(), spectrum.get());
        std::array<double, 12> chroma{};
        double lowEnergy = 0;
        for (uint_t bin = 1; bin < spectrum->length; ++bin) {
            const double hz = bin * binHz;
            const double magnitude = spectrum->norm[bin];
            if (hz < 150)
                lowEnergy += magnitude * magnitude;
            if (hz >= 55 && hz <= 2000) {
                const long pitch = std::lround(12 * std::log2(hz / 440.0) + 69);
                chroma[static_cast<std::size_t>(((pitch % 12) + 12) % 12)] += magnitude;
            }
        }
        const int phase = barPhase(beat);
        low[static_cast<std::size_t>(phase)] += lowEnergy;
        ++lowCount[static_cast<std::size_t>(phase)];
        const double norm =
            std::sqrt(std::inner_product(chroma.begin(), chroma.end(), chroma.begin(), 0.0));
        if (norm > 0) {
            for (double& value : chroma)
                value /= norm;
            if (havePrevious) {
                change[static_cast<std::size_t>(phase)] +=
                    1.0 - std::inner_product(chroma.begin(), chroma.end(), previous.begin(), 0.0);
                ++changeCount[static_cast<std::size_t>(phase)];
            }
            previous = chroma;
            havePrevious = true;
        } else {
            havePrevious = false;
        }
    }
    const auto averages = [](const std::array<double, beatsPerBar>& sums,
                             const std::array<int, beatsPerBar>& counts) {
        std::array<double, beatsPerBar> result{};
        for (std::size_t p = 0; p < beatsPerBar; ++p)
            result[p] = counts[p] > 0 ? sums[p] / counts[p] : 0.0;
        const double largest = *std::max_element(result.begin(), result.end());
        if (largest > 0) {
            for (double& value : result)
                value /= largest;
        }
        return result;
    };
    const auto changes = averages(change, changeCount);
    const auto lows = averages(low, lowCount);
    int best = barPhase(range.first);
    double bestScore = -1;
    for (long long beat = range.first; beat < range.first + beatsPerBar; ++beat) {
        const auto phase = static_cast<std::size_t>(barPhase(beat));
        const double score = changes[phase] + 0.5 * lows[phase];
        if (score > bestScore + 1e-9) {
            bestScore = score;
            best = static_cast<int>(phase);
        }
    }
    return best;
}

struct Refined {
    Line line;
    Onsets onsets;
    BeatRange range;
};

// The grid fitted again through the attacks near its beats, first loosely, then leaving out
// everything more than 10 ms off; no value when that finds no steady beat.
std::optional<Refined> refine(const Envelope& envelope, Line start) {
    std::optional<Line> line = start;
    Onsets onsets;
    BeatRange range;
    for (const double tolerance : {onsetReachSeconds, 0.010, 0.010}) {
        range = soundingBeats(envelope, *line);
        if (range.last - range.first + 1 < static_cast<long long>(minimumBeats))
            return std::nullopt;
        onsets = findOnsets(envelope, *line, range);
        line = fitOnsets(onsets, *line, tolerance);
        if (!line)
            return std::nullopt;
    }
    range = soundingBeats(envelope, *line);
    const double bpm = 60.0 / line->period;
    if (bpm < slowestBpm || bpm > fastestBpm ||
        range.last - range.first + 1 < static_cast<long long>(minimumBeats) ||
        onsets.share < minimumOnsetShare || gridContrast(envelope, *line, range) < minimumContrast)
        return std::nullopt;
    return Refined{*line, std::move(onsets), range};
}

// The grid of the tracker's line at the metrical level nearest to `expectedBpm` (or, without
// it, doubled when the tracker followed every other beat), refined on the attacks.
std::optional<Refined> refineTracked(const Envelope& envelope, const Line& tracked,
                                     double expectedBpm) {
    Line line = tracked;
    if (expectedBpm > 0) {
        line = nearestLevel(line, expectedBpm);
    } else if (const BeatRange range = soundingBeats(envelope, line);
               range.last >= range.first && followedEveryOtherBeat(envelope, line, range)) {
        line.period /= 2;
    }
    // The tracker's phase is tried first; when the grid was slowed down, or the tracker's
    // phase does not hold, the phase of the strongest regular attacks.
    std::optional<Refined> refined;
    if (line.period <= tracked.period * 1.5)
        refined = refine(envelope, line);
    if (!refined) {
        const BeatRange range = soundingBeats(envelope, line);
        if (range.last - range.first + 1 < static_cast<long long>(minimumBeats))
            return std::nullopt;
        refined = refine(envelope, alignToAttacks(envelope, line, range));
    }
    return refined;
}

} // namespace

std::optional<BeatGrid> trackBeats(MonoAudio& audio, double expectedBpm) {
    const int sampleRate = audio.sampleRate();
    if (sampleRate <= 0)
        return std::nullopt;
    const int envelopeHop = std::max(1, sampleRate / 1000);
    const Scan scanned = scan(audio, envelopeHop);
    if (static_cast<double>(scanned.frames) < minimumSeconds * sampleRate ||
        scanned.loudest < 1e-4F)
        return std::nullopt;
    const std::vector<double>& trackedBeats = scanned.trackedBeats;
    const Envelope envelope = onsetEnvelope(scanned.hopEnergy, envelopeHop, sampleRate);
    // The tracker's median spacing first; when that grid finds no steady beat, a period
    // searched near it (a tracker whose period is a hop off keeps correcting its phase).
    std::optional<Refined> refined;
    for (const bool searchPeriod : {false, true}) {
        if (const std::optional<Line> tracked = fitTrackedBeats(trackedBeats, searchPeriod))
            refined = refineTracked(envelope, *tracked, expectedBpm);
        if (refined)
            break;
    }
    if (!refined)
        return std::nullopt;
    const auto& [fitted, onsets, range] = *refined;
    BeatGrid grid;
    grid.bpm = 60.0 / fitted.period;
    auto onset = onsets.points.begin();
    for (long long beat = range.first; beat <= range.last; ++beat) {
        const double onGrid = fitted.at(static_cast<double>(beat));
        while (onset != onsets.points.end() && onset->first < beat)
            ++onset;
        const bool attacked = onset != onsets.points.end() && onset->first == beat &&
                              std::fabs(onset->second - onGrid) <= attackReachSeconds;
        grid.beats.push_back(attacked ? onset->second : onGrid);
    }
    const int phase = downbeatPhase(audio, scanned.frames, fitted, range);
    long long downbeat = range.first;
    while (barPhase(downbeat) != phase)
        ++downbeat;
    grid.firstDownbeat = fitted.at(static_cast<double>(downbeat));
    return grid;
}

} // namespace quorvel::analysis
