/*
 * Draws the library's cards in a table of states, and the empty list, by wrapping each in a small
 * off-screen widget and handing it with its name to the caller's write function. The data is made
 * up in memory: sound() builds most of the records, drumPeaks() the waveform, and the table pairs
 * each record with a card state. The widgets need a QApplication, and each card's widget lives
 * just for its call of `write`, which must be done with it on return.
 */
#include "LibraryListPreview.h"

#include "core/WaveformPeaks.h"
#include "ui/kit/Palette.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/EmptyStateView.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

using namespace quorvel;

namespace {

constexpr int stageWidth = 456;
// Taken off both sides, it leaves a card 456 - 32 = 424 wide.
constexpr qreal margin = 16;

// One card on the list's background, with the list's side padding and room for its shadow.
class CardStage : public QWidget {
public:
    CardStage(AudioFile record, CardState state)
        : m_record(std::move(record))
        , m_state(state) {
        setAttribute(Qt::WA_DontShowOnScreen);
        // The height depends on whether this state shows progress, so paintEvent() has to work it
        // out from the same state for the card to fit its stage.
        const qreal height = AudioCardPainter::height(AudioCardPainter::showsProgress(m_state));
        setFixedSize(stageWidth, static_cast<int>(height + 2 * 20));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), grey(0.98));
        const qreal height = AudioCardPainter::height(AudioCardPainter::showsProgress(m_state));
        AudioCardPainter::paint(painter, QRectF(margin, 20, width() - 2 * margin, height), m_record,
                                m_state);
    }

private:
    AudioFile m_record;
    CardState m_state;
};

// Stage for the view of an empty list, with its animation started before the first paint.
class EmptyStage : public QWidget {
public:
    EmptyStage() {
        setAttribute(Qt::WA_DontShowOnScreen);
        setFixedSize(stageWidth, 420);
        m_state.startAnimating();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(rect(), grey(0.98));
        m_state.paint(painter, width(), 0.45, event->rect());
    }

private:
    EmptyStateView m_state;
};

// Builds just the record; no file is written at its path. An empty optional leaves the record
// without a tempo or key.
AudioFile sound(const QString& prompt, std::optional<qint64> bpm, std::optional<QString> key) {
    const QString name = QStringLiteral("deep-house_drums_2024-05-01_14-03-22.wav");
    return {QUuid::createUuid(),
            QUrl::fromLocalFile(QStringLiteral("/tmp/") + name),
            prompt,
            QDateTime::currentDateTime(),
            name,
            std::nullopt,
            bpm,
            key,
            std::nullopt};
}

// The peaks of a drum loop as the cards see them: a hit on every beat decaying into the next,
// louder on the first beat of each bar, over a little noise.
WaveformPeaks drumPeaks() {
    WaveformPeaks peaks;
    peaks.sampleRate = 48000;
    // 187.4 s at 48000 Hz is 8995200 frames; the length matches the duration set in the card
    // states below.
    peaks.frames = static_cast<qint64>(187.4 * peaks.sampleRate);
    for (int b = 0; b < WaveformPeaks::defaultBuckets; ++b) {
        // A beat spans 12.5 buckets. Bucket 30 is 2.4 beats in, so `beat` is 0.4 and the hit has
        // decayed to exp(-2), about 0.14; it belongs to the bar's third beat, hence the accent
        // 0.75.
        const double beat = std::fmod(b / 12.5, 1.0);
        const double accent = static_cast<int>(b / 12.5) % 4 == 0 ? 1.0 : 0.75;
        // Two sines of unrelated pace replace random numbers, so the waveform is the same in every
        // run. The noise stays between 0 and 0.08, which keeps the levels at or below 0.98.
        const double noise = 0.04 * (1 + std::sin(b * 1.7) * std::sin(b * 0.31));
        peaks.levels.push_back(static_cast<float>(accent * std::exp(-5 * beat) * 0.9 + noise));
    }
    return peaks;
}

} // namespace

bool writeLibraryList(const std::function<bool(QWidget&, const QString&)>& write) {
    const AudioFile tagged =
        sound(QStringLiteral("deep house - Drums"), 124, QStringLiteral("F#m"));
    const AudioFile untagged = sound(QString(), std::nullopt, std::nullopt);
    const AudioFile longTitle =
        sound(QStringLiteral("an extremely long description of rain on a tin roof at night - "
                             "Vocals"),
              70, std::nullopt);
    // A sound still being made has no file, so its URL is empty and the fields left out take their
    // defaults.
    AudioFile placeholder{QUuid::createUuid(), QUrl::fromLocalFile(QString()),
                          QStringLiteral("dark techno, F#m, 128 bpm"), QDateTime::currentDateTime(),
                          QStringLiteral("processing...")};

    const auto state = [](bool hovered, CardPart part, bool playing, double time) {
        CardState s;
        s.isHovered = hovered;
        s.hoveredPart = part;
        s.isPlaying = playing;
        s.currentTime = time;
        s.duration = 187.4;
        return s;
    };
    struct Case {
        const char* name;
        AudioFile record;
        CardState state;
    };
    CardState processing;
    processing.isProcessing = true;
    // A fixed time, so that the card is given the same moment of the animation in every run.
    processing.animationTime = 0.35;
    // The states keep a pointer to these peaks, so they must live until the last card is drawn.
    const WaveformPeaks peaks = drumPeaks();
    const auto withWaveform = [&](CardState s) {
        s.peaks = &peaks;
        return s;
    };
    const Case cases[] = {
        {"card-plain", tagged, state(false, CardPart::none, false, 0)},
        {"card-no-tags", untagged, state(false, CardPart::none, false, 0)},
        {"card-long-title", longTitle, state(false, CardPart::none, false, 0)},
        {"card-hovered", tagged, state(true, CardPart::none, false, 0)},
        {"card-hovered-delete", tagged, state(true, CardPart::deleteButton, false, 0)},
        {"card-hovered-save", tagged, state(true, CardPart::saveButton, false, 0)},
        {"card-hovered-grip", tagged, state(true, CardPart::dragGrip, false, 0)},
        {"card-playing", tagged, state(false, CardPart::none, true, 75.9)},
        {"card-playing-hovered", tagged, state(true, CardPart::playButton, true, 150)},
        {"card-processing", placeholder, processing},
        {"card-waveform", tagged, withWaveform(state(false, CardPart::none, false, 0))},
        {"card-waveform-long-title", longTitle,
         withWaveform(state(false, CardPart::none, false, 0))},
        {"card-waveform-playing", tagged, withWaveform(state(false, CardPart::none, true, 75.9))},
    };
    bool ok = true;
    for (const Case& c : cases) {
        CardStage stage(c.record, c.state);
        // A failed write is remembered without stopping the cards that follow.
        ok = write(stage, QString::fromLatin1(c.name)) && ok;
    }
    EmptyStage empty;
    ok = write(empty, QStringLiteral("list-empty")) && ok;
    return ok;
}
