#include "LibraryFixture.h"
#include "Rendering.h"
#include "core/AudioDragMimeData.h"
#include "core/AudioFileListModel.h"
#include "core/ProjectTempo.h"
#include "core/WaveformPeaks.h"
#include "support/AudioFixtures.h"
#include "support/ReplicateFixture.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextStyle.h"
#include "ui/kit/Typography.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/AudioExport.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/CardMenu.h"
#include "ui/library/CardText.h"
#include "ui/library/EmptyStateView.h"
#include "ui/library/LibraryMessage.h"
#include "ui/library/PeakStore.h"
#include "ui/library/ProgressBarView.h"
#include "ui/library/RunCardPainter.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace quorvel {
namespace {

using test::LibraryFixture;

TEST(FormatTime, WholeMinutesAndTwoDigitSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {59.99, "0:59"}, {75.9, "1:15"}, {600, "10:00"}, {3600, "60:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ProgressBarView::formatTime(seconds), QString::fromLatin1(text)) << seconds;
}

AudioFile sound(std::optional<qint64> bpm, const QString& prompt = QStringLiteral("deep house")) {
    return {QUuid::createUuid(),
            QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav")),
            prompt,
            QDateTime::currentDateTime(),
            QStringLiteral("a.wav"),
            std::nullopt,
            bpm,
            std::nullopt,
            std::nullopt};
}

// Where the cards of these checks stand (fonts exist only once the application does).
QRectF cardAreaOf(qreal width = 424) {
    return {8, 8, width, AudioCardPainter::height(true)};
}

QImage paintCard(const AudioFile& record, const CardState& state, qreal ratio, qreal width = 424) {
    QImage image((QSizeF(width + 16, cardAreaOf(width).bottom() + 30) * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(test::backdrop());
    QPainter painter(&image);
    AudioCardPainter::paint(
        painter,
        QRectF(cardAreaOf(width).topLeft(),
               QSizeF(width, AudioCardPainter::height(AudioCardPainter::showsProgress(state)))),
        record, state);
    return image;
}

// The darkest grey inside the first tag of the card's second line (the tempo tag), found by
// its grey 0.94 background.
double darkestInTempoTag(const QImage& image) {
    const qreal ratio = image.devicePixelRatio();
    const QRectF play = AudioCardPainter::playButtonRect(cardAreaOf());
    const QColor tagFill = grey(0.94);
    const int start = static_cast<int>((play.right() + 14) * ratio);
    const int end =
        static_cast<int>(AudioCardPainter::deleteButtonRect(cardAreaOf()).left() * ratio);
    const auto fillAt = [&](int x, int y) {
        return test::near(image.pixelColor(x, y), tagFill, 0.004);
    };
    // The row through the tags: the one with the most tag background.
    int y = 0;
    int most = 0;
    for (int row = static_cast<int>(play.center().y() * ratio);
         row < static_cast<int>(play.bottom() * ratio); ++row) {
        int count = 0;
        for (int x = start; x < end; ++x)
            count += fillAt(x, row) ? 1 : 0;
        if (count > most) {
            most = count;
            y = row;
        }
    }
    // Its left edge: the first run of background (an antialiased edge elsewhere may happen
    // to have its grey).
    int x = start;
    while (x < end && !(fillAt(x, y) && fillAt(x + 1, y) && fillAt(x + 2, y) && fillAt(x + 3, y)))
        ++x;
    const int left = x;
    // The tag ends where its background gives way to the card's white for good.
    int right = left;
    for (int scan = left; scan < end; ++scan) {
        if (fillAt(scan, y))
            right = scan;
        else if (test::near(image.pixelColor(scan, y), Qt::white, 0.004) && scan - right > 3)
            break;
    }
    // Its height: where the background runs out above and below, just inside its left edge.
    const auto isFill = [&](int py) { return fillAt(left + 2, py); };
    int top = y;
    while (isFill(top - 1))
        --top;
    int bottom = y;
    while (isFill(bottom + 1))
        ++bottom;
    double darkest = 1;
    for (int py = top; py <= bottom; ++py) {
        for (int px = left; px <= right; ++px)
            darkest = std::min(darkest, double(image.pixelColor(px, py).redF()));
    }
    return darkest;
}

TEST(AudioCard, DistinguishingColoursAtBothScales) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CardState resting;
        CardState playing;
        playing.isPlaying = true;
        playing.currentTime = 1;
        playing.duration = 4;
        const QImage idle = paintCard(sound(120), resting, ratio);
        const QImage active = paintCard(sound(120), playing, ratio);

        // Border: opaque grey 0.92 at rest; ink at 0.15 over white while playing.
        const QPointF edge(cardAreaOf().left() + 0.25, cardAreaOf().top() + 33);
        EXPECT_COLOUR(test::colourAt(idle, edge), grey(0.92));
        const double inkOverWhite = 0.145 * 0.15 + 0.85;
        EXPECT_COLOUR(test::colourAt(active, edge), grey(inkOverWhite));
        // Play button: grey 0.96 at rest, ink while playing (left of its symbol).
        const QRectF play = AudioCardPainter::playButtonRect(cardAreaOf());
        const QPointF fill(play.left() + 8, play.center().y());
        EXPECT_COLOUR(test::colourAt(idle, fill), grey(0.96));
        EXPECT_COLOUR(test::colourAt(active, fill), ink());
        // The progress bar shows only while playing.
        const QPointF bar(cardAreaOf().left() + 15,
                          cardAreaOf().top() + AudioCardPainter::rowHeight + 1.5);
        EXPECT_COLOUR(test::colourAt(active, bar), ink());

        // A tempo is grey 0.4; no tempo is "— BPM" in grey 0.6.
        EXPECT_NEAR(darkestInTempoTag(idle), 0.4, 0.03);
        const double dash = darkestInTempoTag(paintCard(sound(std::nullopt), resting, ratio));
        EXPECT_NEAR(dash, 0.6, 0.03);

        // The delete symbol turns red under the pointer.
        const QRectF remove = AudioCardPainter::deleteButtonRect(cardAreaOf());
        CardState hovered;
        hovered.isHovered = true;
        hovered.hoveredPart = CardPart::deleteButton;
        const QColor red = rgb(0.9, 0.3, 0.3);
        EXPECT_GT(test::countNear(paintCard(sound(120), hovered, ratio), remove, red), 4);
        hovered.hoveredPart = CardPart::saveButton;
        EXPECT_EQ(test::countNear(paintCard(sound(120), hovered, ratio), remove, red), 0);
    }
}

// The tags say what the model did: the measured tempo beside the asked one once they are
// 0.5% or more apart, and the bars of a loop; the processing card names its stage.
TEST(AudioCard, TheTagsSayWhatTheModelDid) {
    struct Row {
        std::optional<qint64> asked;
        std::optional<double> measured;
        const char* tempo;
    };
    const Row rows[] = {
        {128, std::nullopt, "128 BPM"},
        {128, 128.63, "128 BPM"},
        {128, 128.64, "128 BPM · 128.6 measured"},
        {128, 131.84, "128 BPM · 131.8 measured"},
        {128, 124.16, "128 BPM · 124.2 measured"},
        {std::nullopt, 131.84, "— BPM"},
    };
    for (const Row& row : rows) {
        AudioFile record = sound(row.asked);
        record.detectedBpm = row.measured;
        EXPECT_EQ(CardText::tempoTagText(record), QString::fromUtf8(row.tempo))
            << row.measured.value_or(0);
    }
    AudioFile loop = sound(128);
    EXPECT_EQ(CardText::loopTagText(loop), QString());
    loop.loopBars = 8;
    EXPECT_EQ(CardText::loopTagText(loop), QStringLiteral("Loop · 8 bars"));
    loop.loopBars = 1;
    EXPECT_EQ(CardText::loopTagText(loop), QStringLiteral("Loop · 1 bar"));

    CardState processing;
    processing.isProcessing = true;
    EXPECT_EQ(CardText::stageText(processing), QStringLiteral("Creating"));
    processing.stage = QStringLiteral("Measuring tempo");
    EXPECT_EQ(CardText::stageText(processing), QStringLiteral("Measuring tempo"));
}

// The tags of the card's second line, as [left, right] in device pixels: along the row with
// the most tag background, the runs of pixels off the card's white (a tag's text stands on
// its background, so a tag is one run) that are mostly tag background (unlike the length's
// glyphs before them).
QList<std::pair<int, int>> tagSpans(const QImage& image, qreal width) {
    const qreal ratio = image.devicePixelRatio();
    const QRectF play = AudioCardPainter::playButtonRect(cardAreaOf(width));
    const int start = static_cast<int>((play.right() + 14) * ratio);
    const int end =
        static_cast<int>(AudioCardPainter::deleteButtonRect(cardAreaOf(width)).left() * ratio);
    const auto fillAt = [&](int x, int y) {
        return test::near(image.pixelColor(x, y), grey(0.94), 0.004);
    };
    int y = 0;
    int most = 0;
    for (int row = static_cast<int>(play.center().y() * ratio);
         row < static_cast<int>(play.bottom() * ratio); ++row) {
        int count = 0;
        for (int x = start; x < end; ++x)
            count += fillAt(x, row) ? 1 : 0;
        if (count > most) {
            most = count;
            y = row;
        }
    }
    QList<std::pair<int, int>> spans;
    int runStart = -1;
    int fill = 0;
    for (int x = start; x <= end; ++x) {
        const bool white = x == end || test::near(image.pixelColor(x, y), Qt::white, 0.004);
        if (!white) {
            if (runStart < 0) {
                runStart = x;
                fill = 0;
            }
            fill += fillAt(x, y) ? 1 : 0;
        } else if (runStart >= 0) {
            if (2 * fill >= x - runStart)
                spans.append({runStart, x - 1});
            runStart = -1;
        }
    }
    return spans;
}

// On a card of a wide list every tag shows whole, the creation time last; on the narrowest
// list, the loop tag is shortened to the room left, never drawn over the buttons, and the
// time, with no room left, is not drawn.
TEST(AudioCard, TheMeasuredTempoAndLoopTagsAtBothScales) {
    const TextStyle tagText{9, QFont::Medium, grey(0.4)};
    const qreal wide = 640;
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        AudioFile record = sound(128);
        record.key = QStringLiteral("E");
        // A time of an earlier year: the same text whenever the test runs.
        record.createdAt = QDateTime(QDate(2020, 3, 1), QTime(9, 27));
        const QString time = QStringLiteral("1 Mar 2020 09:27");
        const auto plain = tagSpans(paintCard(record, CardState(), ratio, wide), wide);
        record.detectedBpm = 131.84;
        record.loopBars = 8;
        const auto told = tagSpans(paintCard(record, CardState(), ratio, wide), wide);
        ASSERT_EQ(plain.size(), 3) << "tempo, key and time";
        ASSERT_EQ(told.size(), 4) << "tempo, key, loop and time";
        // Each tag is as wide as its text and 6 points either side.
        const auto width = [&](const std::pair<int, int>& span) {
            return (span.second - span.first + 1) / ratio;
        };
        const auto expected = [&](const QString& text) {
            return std::ceil(tagText.measure(text).width()) + 12;
        };
        EXPECT_NEAR(width(plain[0]), expected(QStringLiteral("128 BPM")), 1.5);
        EXPECT_NEAR(width(told[0]), expected(QStringLiteral("128 BPM · 131.8 measured")), 1.5);
        EXPECT_NEAR(width(told[2]), expected(QStringLiteral("Loop · 8 bars")), 1.5);
        EXPECT_NEAR(width(told[3]), expected(time), 1.5);
        // The key tag moves right by what the tempo tag grew, and keeps its width; the time
        // keeps its width too.
        EXPECT_NEAR(told[1].first - plain[1].first, told[0].second - plain[0].second, 1);
        EXPECT_EQ(width(told[1]), width(plain[1]));
        EXPECT_EQ(width(told[3]), width(plain[2]));

        // The narrowest list (a 920-point window): the loop tag ends before the buttons.
        const qreal narrow = 407;
        const auto cramped = tagSpans(paintCard(record, CardState(), ratio, narrow), narrow);
        ASSERT_EQ(cramped.size(), 3);
        EXPECT_NEAR(width(cramped[0]), expected(QStringLiteral("128 BPM · 131.8 measured")), 1.5);
        const QRectF remove = AudioCardPainter::deleteButtonRect(cardAreaOf(narrow));
        EXPECT_LE(cramped[2].second / ratio, remove.left() - AudioCardPainter::rowSpacing);
        EXPECT_LT(width(cramped[2]), expected(QStringLiteral("Loop · 8 bars")));
    }
}

// A card whose audio is not on this computer yet says so in a tag of its own where the
// length stands, and the tempo and key tags follow it.
TEST(AudioCard, ACardNotOnThisComputerSaysSoInPlaceOfItsLength) {
    const TextStyle tagText{9, QFont::Medium, grey(0.4)};
    const qreal wide = 640;
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        AudioFile record = sound(128);
        record.key = QStringLiteral("E");
        record.createdAt = QDateTime(QDate(2020, 3, 1), QTime(9, 27));
        const auto here = tagSpans(paintCard(record, CardState(), ratio, wide), wide);
        for (const QString& status :
             {QStringLiteral("Not on this computer"), QStringLiteral("Downloading 40%")}) {
            SCOPED_TRACE(status.toStdString());
            CardState state;
            state.remoteStatus = status;
            const auto away = tagSpans(paintCard(record, state, ratio, wide), wide);
            ASSERT_EQ(here.size(), 3);
            ASSERT_EQ(away.size(), 4) << "where it is, tempo, key and time";
            const qreal width = (away[0].second - away[0].first + 1) / ratio;
            EXPECT_NEAR(width, std::ceil(tagText.measure(status).width()) + 12, 1.5);
            EXPECT_NEAR(away[1].second - away[1].first, here[0].second - here[0].first, 1);
            EXPECT_LT(away[0].first, here[0].first) << "it stands where the length stood";
        }
    }
}

// The processing card's line under the title: the stage's text, further right the longer it
// is, in the grey of "Creating".
TEST(AudioCard, TheProcessingCardNamesItsStageAtBothScales) {
    const auto rightmostInk = [](const QImage& image) {
        const qreal ratio = image.devicePixelRatio();
        const QRectF play = AudioCardPainter::playButtonRect(cardAreaOf());
        // The stage line: the lower half of the row, right of the disc.
        const int top = static_cast<int>((play.center().y() + 2) * ratio);
        const int bottom = static_cast<int>(play.bottom() * ratio);
        int rightmost = -1;
        for (int y = top; y < bottom; ++y) {
            // Short of the run's stop button.
            const int right =
                static_cast<int>((RunCardPainter::stopButtonRect(cardAreaOf()).left() - 2) * ratio);
            for (int x = static_cast<int>((play.right() + 30) * ratio); x < right; ++x) {
                if (image.pixelColor(x, y).redF() < 0.75)
                    rightmost = std::max(rightmost, x);
            }
        }
        return rightmost;
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CardState state;
        state.isProcessing = true;
        const QImage creating = paintCard(sound(128), state, ratio);
        state.stage = QStringLiteral("Measuring tempo");
        const QImage measuring = paintCard(sound(128), state, ratio);
        const TextStyle stageText{11, QFont::Medium, grey(0.45)};
        const double grown = (stageText.measure(QStringLiteral("Measuring tempo")).width() -
                              stageText.measure(QStringLiteral("Creating")).width()) *
                             ratio;
        EXPECT_NEAR(rightmostInk(measuring) - rightmostInk(creating), grown, 2 * ratio);
    }
}

// A long description gives way to the part its stem's title ends in, so that the stems of
// one run can be told apart on their cards.
TEST(AudioCard, ALongTitleKeepsItsPart) {
    const QString description = QStringLiteral(
        "warm analog pads drifting over a slow dub chord progression with tape echo and hiss");
    const QFontMetricsF metrics(TextStyle{13, QFont::Medium, grey(0.145)}.font());
    struct Case {
        const char* name;
        QString title;
        qreal width;
        QString expected; // empty: elided at its end
    };
    const Case cases[] = {
        {"fits", QStringLiteral("dub - Bass"), 400, QStringLiteral("dub - Bass")},
        {"long, with its part", description + QStringLiteral(" - Other"), 200, {}},
        {"long, without a part", description, 200, {}},
        {"no room but for the part", description + QStringLiteral(" - Drums"), 45,
         QStringLiteral("Drums")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = CardText::elidedTitle(sound(120, c.title), metrics, c.width);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(shown, c.expected);
            continue;
        }
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
        const qsizetype dash = c.title.lastIndexOf(QStringLiteral(" - "));
        const QString part = dash > 0 ? c.title.mid(dash) : QString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026) + part)) << shown.toStdString();
    }
    // On the card: the stems of one run look different.
    for (const qreal ratio : {1.0, 2.0}) {
        EXPECT_NE(paintCard(sound(120, description + QStringLiteral(" - Other")), {}, ratio),
                  paintCard(sound(120, description + QStringLiteral(" - Drums")), {}, ratio))
            << ratio;
    }
}

TEST(AudioCard, ThePointerFindsEachPartAndARunCardsTwo) {
    const QRectF card(16, 12, 400, AudioCardPainter::rowHeight);
    const std::pair<QRectF, CardPart> parts[] = {
        {AudioCardPainter::playButtonRect(card), CardPart::playButton},
        {AudioCardPainter::deleteButtonRect(card), CardPart::deleteButton},
        {AudioCardPainter::saveButtonRect(card), CardPart::saveButton},
        {AudioCardPainter::dragGripRect(card), CardPart::dragGrip}};
    for (const auto& [rect, part] : parts) {
        EXPECT_EQ(AudioCardPainter::partAt(card, rect.center(), false), part);
        // A run's card has its play button (its full mix) and its stop button where the
        // grip stands.
        const CardPart runPart = part == CardPart::playButton ? CardPart::playButton
                                 : part == CardPart::dragGrip ? CardPart::stopButton
                                                              : CardPart::none;
        EXPECT_EQ(AudioCardPainter::partAt(card, rect.center(), true), runPart);
    }
    EXPECT_EQ(AudioCardPainter::partAt(card, card.center(), false), CardPart::none);
    // The take button shows only on cards whose run stored several stems.
    const QPointF take = AudioCardPainter::takeButtonRect(card).center();
    EXPECT_EQ(AudioCardPainter::partAt(card, take, false, true), CardPart::takeButton);
    EXPECT_EQ(AudioCardPainter::partAt(card, take, false, false), CardPart::none);
    EXPECT_EQ(AudioCardPainter::partAt(card, take, true, true), CardPart::none);
}

// A stored sound's card shows its waveform beside the title, in mid grey, and darker over
// the part played while it plays; the placeholder of a run shows none.
TEST(AudioCard, AWaveformBehindTheTitleDarkerWherePlayed) {
    WaveformPeaks peaks;
    peaks.levels.assign(400, 1.0f);
    peaks.frames = 4 * 48000;
    peaks.sampleRate = 48000;
    const QRectF wave = AudioCardPainter::waveformRect(cardAreaOf());
    // The first strip is played at three quarters, the second is not.
    const auto strip = [&](double from, double to) {
        return QRectF(wave.left() + from * wave.width(), wave.top() + 1, (to - from) * wave.width(),
                      wave.height() - 2);
    };
    const QRectF playedStrip = strip(0.6, 0.7);
    const QRectF restStrip = strip(0.8, 0.95);
    const QColor light = AudioCardPainter::waveformColour();
    const QColor dark = AudioCardPainter::playedWaveformColour();
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto pixels = [&](const QRectF& area) {
            const QSizeF size = area.size() * ratio;
            return int(std::round(size.width()) * std::round(size.height()));
        };
        CardState resting;
        resting.peaks = &peaks;
        CardState playing = resting;
        playing.isPlaying = true;
        playing.currentTime = 3;
        playing.duration = 4;
        CardState processing = resting;
        processing.isProcessing = true;

        const QImage idle = paintCard(sound(120), resting, ratio);
        EXPECT_GE(test::countNear(idle, playedStrip, light, 0.01), pixels(playedStrip) * 9 / 10);
        EXPECT_EQ(test::countNear(idle, playedStrip, dark, 0.01), 0);
        const QImage active = paintCard(sound(120), playing, ratio);
        EXPECT_GE(test::countNear(active, playedStrip, dark, 0.01), pixels(playedStrip) * 9 / 10);
        EXPECT_GE(test::countNear(active, restStrip, light, 0.01), pixels(restStrip) * 9 / 10);
        EXPECT_EQ(test::countNear(active, restStrip, dark, 0.01), 0);

        for (const QImage& plain :
             {paintCard(sound(120), {}, ratio), paintCard(sound(120), processing, ratio)}) {
            EXPECT_EQ(test::countNear(plain, strip(0.6, 0.95), light, 0.01), 0);
            EXPECT_EQ(test::countNear(plain, strip(0.6, 0.95), dark, 0.01), 0);
        }
    }
}

// Stems peaking at -6 or -12 dBFS draw as tall as one at full scale: the waveform is scaled
// to the sound's own peak, clear of the title, and stands out from the white card.
TEST(AudioCard, AQuietSoundsWaveformIsAsPlainAsALoudOnes) {
    const auto peaksAt = [](float peak) {
        WaveformPeaks peaks;
        for (int bucket = 0; bucket < 400; ++bucket)
            peaks.levels.push_back(peak * float(0.2 + 0.8 * std::abs(std::sin(bucket / 25.0))));
        peaks.frames = 4 * 48000;
        peaks.sampleRate = 48000;
        return peaks;
    };
    const WaveformPeaks full = peaksAt(1.0f);
    const QString long100 = QString(88, u'x') + QStringLiteral(" - Other");
    const QRectF wave = AudioCardPainter::waveformRect(cardAreaOf());
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CardState loud;
        loud.peaks = &full;
        const QImage reference = paintCard(sound(120, long100), loud, ratio);
        const QSizeF size = wave.size() * ratio;
        const int pixels = int(std::round(size.width()) * std::round(size.height()));
        EXPECT_GE(test::countNear(reference, wave, AudioCardPainter::waveformColour(), 0.01),
                  pixels / 3);
        EXPECT_LE(AudioCardPainter::waveformColour().lightnessF(), 0.75);
        for (const float peak : {0.5f, 0.25f}) {
            SCOPED_TRACE(peak);
            const WaveformPeaks quiet = peaksAt(peak);
            CardState state;
            state.peaks = &quiet;
            EXPECT_EQ(paintCard(sound(120, long100), state, ratio), reference);
        }
    }
}

TEST(AudioFileListView, PaintsOnlyTheVisibleCardsOfTenThousand) {
    LibraryFixture library;
    library.addLinkedSounds(10000);
    library.model();
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    ASSERT_EQ(view.listModel()->rowCount(), 10000);
    EXPECT_FALSE(view.showsEmptyState());

    const qreal pitch = AudioCardPainter::rowHeight + AudioFileListView::cardSpacing;
    const int screenful = static_cast<int>(600 / pitch) + 2;
    test::render(view, 1);
    EXPECT_GT(view.paintedCardCount(), 0);
    EXPECT_LE(view.paintedCardCount(), screenful);

    view.scrollBar()->setValue(static_cast<int>(view.cardRect(5000).top()) - 280);
    test::render(view, 2);
    EXPECT_LE(view.paintedCardCount(), screenful);
    const int middle = view.rowAt(QPointF(240, 300));
    EXPECT_EQ(middle, 5000);
    EXPECT_TRUE(view.cardRect(middle).contains(QPointF(240, 300)));

    view.scrollBar()->setValue(view.scrollBar()->maximum());
    EXPECT_EQ(view.rowAt(QPointF(240, 600 - AudioFileListView::verticalPadding - 5)), 9999);
}

// Of 10,000 sounds, peaks are read only for the cards drawn.
TEST(AudioFileListView, ReadsPeaksOnlyForTheVisibleCards) {
    LibraryFixture library;
    library.addLinkedSounds(10000);
    library.model();
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    const PeakStore& store = *view.peakStore();
    const qreal pitch = AudioCardPainter::rowHeight + AudioFileListView::cardSpacing;
    const int screenful = static_cast<int>(600 / pitch) + 2;
    const auto settled = [&] { return store.computingCount() == 0 && store.waitingCount() == 0; };

    test::render(view, 1);
    EXPECT_GT(store.requestCount(), 0);
    EXPECT_LE(store.requestCount(), screenful);
    ASSERT_TRUE(QTest::qWaitFor(settled, 60000));
    EXPECT_LE(store.requestCount(), screenful);
    EXPECT_NE(view.cardState(0).peaks, nullptr);

    view.scrollBar()->setValue(static_cast<int>(view.cardRect(5000).top()) - 280);
    test::render(view, 2);
    ASSERT_TRUE(QTest::qWaitFor(settled, 60000));
    EXPECT_LE(store.requestCount(), 2 * screenful);
    EXPECT_NE(view.cardState(5000).peaks, nullptr);
    // The lengths are read meanwhile; they are all in before the folder goes.
    AudioFileListModel& list = *view.listModel();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return list.duration(list.record(9999).url).has_value(); }, 60000));
}

// A list that counts its paints.
class CountingListView : public AudioFileListView {
public:
    using AudioFileListView::AudioFileListView;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        AudioFileListView::paintEvent(event);
        ++paints;
    }
};

// A card is drawn again when its peaks arrive, with its waveform.
TEST(AudioFileListView, ACardIsDrawnAgainWhenItsPeaksArrive) {
    LibraryFixture library;
    QStringList sounds;
    for (const char* name : {"a", "b", "c"})
        sounds.append(library.addSound(QString::fromLatin1(name), 1));
    AudioFileListModel& list = *library.listModel();
    // Lengths learnt repaint cards too: they are all in before the list shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(sounds.cbegin(), sounds.cend(), [&](const QString& path) {
                return list.duration(path).has_value();
            });
        },
        20000));
    test::ListRig<CountingListView> viewRig(&list);
    CountingListView& view = *viewRig.view;
    view.resize(480, 400);
    int paintsAtArrival = -1;
    QObject::connect(view.peakStore(), &PeakStore::peaksReady, &view,
                     [&] { paintsAtArrival = view.paints; });
    view.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return view.peakStore()->requestCount() == 3 &&
                   view.peakStore()->computingCount() == 0 && view.peakStore()->waitingCount() == 0;
        },
        20000));
    ASSERT_GE(paintsAtArrival, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.paints > paintsAtArrival; }, 5000));

    // The fixture's quiet tone: a thin band of the waveform's grey in the title row.
    const QImage image = test::render(view, 1);
    const QRectF wave = AudioCardPainter::waveformRect(view.cardRect(0));
    EXPECT_GT(test::countNear(image, wave, AudioCardPainter::waveformColour(), 0.01),
              int(wave.width() * 0.5));
}

// The empty state's bars move only in the active window: behind another window they hold
// still where they were (nothing repaints them), and move on when the window is active again;
// hidden, they stop.
TEST(AudioFileListView, EmptyStateOnlyWhenNothingIsListedOrComing) {
    LibraryFixture library;
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_TRUE(view.isAnimating()); // the bars move
    const QRect bars = EmptyStateView::barsArea(view.viewport()->width()).toAlignedRect();
    const auto barsNow = [&] { return test::render(view, 1).copy(bars); };
    const QImage moving = barsNow();
    QTest::qWait(120);
    EXPECT_NE(barsNow(), moving);

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(view.isAnimating());
    const QImage held = barsNow();
    QTest::qWait(120);
    EXPECT_EQ(barsNow(), held);

    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_TRUE(view.isAnimating());
    view.hide();
    EXPECT_FALSE(view.isAnimating());
}

// A frame of the bars repaints only their box and leaves the words alone, yet what a partial
// repaint draws is what a whole paint draws there: the bars whole, and the words wherever the
// exposed area reaches them. The bars hold still in a window in the background.
TEST(AudioFileListView, EmptyStatePaintedInPartsAsWhole) {
    LibraryFixture library;
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(481, 600); // an odd width puts the bars half a point off the pixel grid
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::qWait(120);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(view.isAnimating());

    QWidget& viewport = *view.viewport();
    const QRect frame = EmptyStateView::barsFrame(viewport.width());
    const QRect words = EmptyStateView::area(viewport.width()).toAlignedRect();
    struct Case {
        const char* name;
        QRect exposed;
    };
    const Case cases[] = {
        {"a frame of the bars", frame},
        {"the bars and the headline's top", frame.adjusted(0, 0, 0, 30)},
        {"the words' half of the state", words.adjusted(0, words.height() / 2, 0, 0)},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage whole = test::render(viewport, ratio);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << ratio << "x");
            QImage parts = whole;
            {
                QPainter painter(&parts);
                painter.fillRect(c.exposed, test::backdrop());
            }
            ASSERT_NE(parts, whole);
            // The exposed area lands where it lies, as a repaint of it would.
            viewport.render(&parts, c.exposed.topLeft(), QRegion(c.exposed), QWidget::DrawChildren);
            EXPECT_EQ(parts, whole);
        }
    }
}

TEST(AudioFileListView, HoverClicksAndDelete) {
    LibraryFixture library;
    library.addSound(QStringLiteral("a"), 0.5);
    library.addSound(QStringLiteral("b"), 0.5);
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    std::optional<AudioFile> deleted;
    viewRig.actions.setOnDelete([&](const AudioFile& record) -> std::optional<TrashedSound> {
        deleted = record;
        return std::nullopt;
    });

    const QRectF second = view.cardRect(1);
    QTest::mouseMove(view.viewport(), second.center().toPoint());
    EXPECT_EQ(view.hoveredRow(), 1);
    EXPECT_TRUE(view.cardState(1).isHovered);
    EXPECT_FALSE(view.cardState(0).isHovered);
    const QPoint trash = AudioCardPainter::deleteButtonRect(second).center().toPoint();
    QTest::mouseMove(view.viewport(), trash);
    EXPECT_EQ(view.cardState(1).hoveredPart, CardPart::deleteButton);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, trash);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->id, view.listModel()->record(1).id);
    // Between the cards nothing is hovered.
    QTest::mouseMove(view.viewport(), QPoint(240, static_cast<int>(second.top() - 4)));
    EXPECT_EQ(view.hoveredRow(), -1);
}

// A button acts only when pressed and released over itself on the same card; any press on
// a card makes it the current card.
TEST(AudioFileListView, AButtonActsOnlyWhenReleasedOverItself) {
    LibraryFixture library;
    library.addSound(QStringLiteral("a"), 0.5);
    library.addSound(QStringLiteral("b"), 0.5);
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    int deletions = 0;
    viewRig.actions.setOnDelete([&](const AudioFile&) -> std::optional<TrashedSound> {
        ++deletions;
        return std::nullopt;
    });
    const auto centreOf = [](const QRectF& rect) { return rect.center().toPoint(); };
    const QPoint trash = centreOf(AudioCardPainter::deleteButtonRect(view.cardRect(1)));
    struct Case {
        const char* name;
        QPoint press;
        QPoint release;
        int deletions;
        int current;
    };
    const Case cases[] = {
        {"released on the save button", trash,
         centreOf(AudioCardPainter::saveButtonRect(view.cardRect(1))), 0, 1},
        {"released on the other card's delete button", trash,
         centreOf(AudioCardPainter::deleteButtonRect(view.cardRect(0))), 0, 1},
        {"pressed on the other card's body", centreOf(view.cardRect(0)), centreOf(view.cardRect(0)),
         0, 0},
        {"released over itself", trash, trash, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deletions = 0;
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, c.press);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, c.release);
        EXPECT_EQ(deletions, c.deletions);
        EXPECT_EQ(view.currentIndex().row(), c.current);
    }
    EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{view.currentIndex()});
}

// The cards close up under a pointer that deletes one: the second click of a double click on
// a trash button lands on the next card's button, and must not delete that sound too. Quick
// deletes are put back by one undo.
TEST(AudioFileListView, ADoubleClickDeletesOneSoundAndUndoPutsBackTheBurst) {
    LibraryFixture library;
    for (const char* name : {"a", "b", "c", "d"})
        library.addSound(QString::fromLatin1(name), 0.5);
    AudioGeneratorViewModel& model = library.model();
    AudioFileListModel* list = library.listModel();
    test::ListRig viewRig(list);
    AudioFileListView& view = *viewRig.view;
    viewRig.actions.setOnDelete(
        [&](const AudioFile& record) { return model.trashAudioFile(record); });
    viewRig.actions.setOnRestore(
        [&](const TrashedSound& sound) { return model.restoreAudioFile(sound); });
    view.resize(480, 600);
    view.show();
    ASSERT_EQ(list->rowCount(), 4);
    const QString first = list->record(0).url.toLocalFile();
    const QString second = list->record(1).url.toLocalFile();
    const QPoint trash = AudioCardPainter::deleteButtonRect(view.cardRect(0)).center().toPoint();

    // What a double click delivers: press, release, double click, release.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, trash);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, trash);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, trash);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->record(0).url.toLocalFile(), second);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, trash);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(view.message()->text(), QStringLiteral("Moved 2 sounds to the trash"));
    EXPECT_TRUE(viewRig.actions.undoDelete());
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->rowCount() == 4; }, 5000));
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(view.message()->text(), QStringLiteral("Put 2 sounds back"));
    EXPECT_FALSE(viewRig.actions.canUndoDelete());
}

TEST(AudioFileListView, KeysMoveTheCurrentCardAndBringItIntoView) {
    LibraryFixture library;
    library.addLinkedSounds(40);
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    view.setCurrentIndex(view.model()->index(0, 0));
    const std::pair<Qt::Key, int> steps[] = {
        {Qt::Key_Down, 1}, {Qt::Key_End, 39}, {Qt::Key_Up, 38}, {Qt::Key_Home, 0}};
    for (const auto& [key, row] : steps) {
        const std::unique_ptr<char[]> keyName(QTest::toString(key)); // QTest's string is ours
        SCOPED_TRACE(keyName.get());
        QTest::keyClick(&view, key);
        EXPECT_EQ(view.currentIndex().row(), row);
        EXPECT_TRUE(QRectF(view.viewport()->rect()).contains(view.cardRect(row)));
    }
    EXPECT_EQ(view.scrollBar()->value(), 0);
}

TEST(AudioFileListView, AssistiveTechnologyReadsTheCardsAsAList) {
    LibraryFixture library;
    library.addSound(QStringLiteral("a"), 0.5, QStringLiteral("dub chords"));
    library.addSound(QStringLiteral("b"), 0.5, QStringLiteral("deep house"));
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QAccessibleInterface* card = list->child(row);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->text(QAccessible::Name),
                  AudioFileListModel::title(view.listModel()->record(row)));
        const QRect shown = view.visualRect(view.model()->index(row, 0));
        EXPECT_EQ(card->rect(), QRect(view.viewport()->mapToGlobal(shown.topLeft()), shown.size()));
    }
}

namespace {

// A generation that runs until it is stopped, so that the run's placeholder stays listed.
class EndlessGeneration : public AudioGenerationClient {
public:
    QUrl generateAudio(const QString&, const std::optional<QString>&,
                       std::stop_token stop) override {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {};
    }
};

class NoSeparation : public StemSeparationClient {
public:
    AudioStems separateAudio(const QUrl&, std::stop_token) override { return {}; }
};

} // namespace

// The placeholder is known by the model's role: it animates, has no buttons and cannot be
// dragged, while the stored sound beside it can.
TEST(AudioFileListView, ThePlaceholderOfARunHasNoButtonsAndCannotBeDragged) {
    LibraryFixture library;
    const QString stored = library.addSound(QStringLiteral("a"), 0.5);
    AudioGeneratorViewModel generator(std::make_shared<EndlessGeneration>(),
                                      std::make_shared<NoSeparation>(),
                                      SoundLibrary(library.folder()));
    QSignalSpy loaded(&generator, &AudioGeneratorViewModel::savedFilesLoaded);
    generator.setCurrentUserEmail(LibraryFixture::user);
    ASSERT_TRUE(loaded.wait(20000));
    AudioFileListModel list(&generator);
    test::ListRig viewRig(&list);
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    int deletions = 0;
    viewRig.actions.setOnDelete([&](const AudioFile&) -> std::optional<TrashedSound> {
        ++deletions;
        return std::nullopt;
    });

    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    generator.updatePromptWithBPM(QStringLiteral("dub"));
    generator.toggleStem(StemType::drums);
    generator.generateAudio();
    ASSERT_TRUE(inserted.wait(20000));
    ASSERT_EQ(list.rowCount(), 2);

    EXPECT_TRUE(view.cardState(0).isProcessing);
    EXPECT_TRUE(view.isAnimating());
    // The run's stage reaches its card.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.cardState(0).stage == u"Generating"; }, 20000));
    EXPECT_EQ(list.data(list.index(0), AudioFileListModel::StageRole).toString(),
              QStringLiteral("Generating"));
    const QPoint trash = AudioCardPainter::deleteButtonRect(view.cardRect(0)).center().toPoint();
    QTest::mouseMove(view.viewport(), trash);
    EXPECT_EQ(view.cardState(0).hoveredPart, CardPart::none);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, trash);
    EXPECT_EQ(deletions, 0);

    EXPECT_FALSE(list.flags(list.index(0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(list.mimeData({list.index(0)}), nullptr);
    ASSERT_TRUE(list.flags(list.index(1)).testFlag(Qt::ItemIsDragEnabled));
    std::unique_ptr<QMimeData> data(list.mimeData({list.index(0), list.index(1)}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(stored)});
    EXPECT_TRUE(data->hasFormat(AudioDragMimeData::audioType));

    QSignalSpy finished(&generator, &AudioGeneratorViewModel::generationFinished);
    generator.stopGeneration();
    EXPECT_TRUE(finished.wait(20000));
}

TEST(AudioFileListView, AnUnreadableLengthShowsZero) {
    LibraryFixture library;
    const QString broken = library.addBrokenSound(QStringLiteral("broken"));
    test::CapturedDiagnostics diagnostics;
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.show();
    AudioFileListModel& list = *view.listModel();
    EXPECT_FALSE(list.duration(broken).has_value());
    EXPECT_EQ(view.cardState(list.rowOf(broken)).duration, 0);
}

class ExportTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    QString source = scratch.filePath(QStringLiteral("deep-house_drums.wav"));
    test::CapturedDiagnostics diagnostics;

    void SetUp() override { test::writeBytes(source, "RIFF stored sound"); }
};

TEST_F(ExportTest, AnExistingFileIsNeverReplaced) {
    const QString destination = scratch.filePath(QStringLiteral("taken.wav"));
    test::writeBytes(destination, "keep me");
    EXPECT_FALSE(SoundCopy::copy(QUrl::fromLocalFile(source), destination));
    EXPECT_EQ(test::fileBytes(destination), QByteArray("keep me"));
    // Counted among whatever a worker of an earlier test may still be writing.
    EXPECT_EQ(diagnostics.lines()
                  .filter(QRegularExpression(QStringLiteral("^❌ Error saving file: ")))
                  .size(),
              1)
        << diagnostics.lines().join(u'\n').toStdString();
}

// Even when the panel asked to replace it: a sound of the library (audio with its sidecar)
// stays as it was, sidecar and all.
TEST_F(ExportTest, ASoundOfTheLibraryIsNeverReplaced) {
    const QString stored = scratch.filePath(QStringLiteral("stored.wav"));
    test::writeBytes(stored, "RIFF other sound");
    test::writeBytes(scratch.filePath(QStringLiteral("stored.json")), "{}");
    const SoundCopy::Result result = SoundCopy::copy(QUrl::fromLocalFile(source), stored, true);
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.reason.contains(u"is a sound of your library"))
        << result.reason.toStdString();
    EXPECT_EQ(test::fileBytes(stored), QByteArray("RIFF other sound"));
    EXPECT_EQ(test::fileBytes(scratch.filePath(QStringLiteral("stored.json"))), QByteArray("{}"));
    EXPECT_FALSE(SoundCopy::copy(QUrl::fromLocalFile(source), source, true));
    EXPECT_EQ(test::fileBytes(source), QByteArray("RIFF stored sound"));
}

TEST_F(ExportTest, AMissingSourceIsReported) {
    const QString gone = scratch.filePath(QStringLiteral("gone.wav"));
    EXPECT_FALSE(
        SoundCopy::copy(QUrl::fromLocalFile(gone), scratch.filePath(QStringLiteral("out.wav"))));
    EXPECT_EQ(diagnostics.lines(),
              QStringList{QStringLiteral("❌ Source file does not exist: ") + gone});
    EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("out.wav"))));
}

TEST_F(ExportTest, ThePanelSavesIntoANewFolder) {
    const AudioFile record{QUuid::createUuid(), QUrl::fromLocalFile(source), QStringLiteral("x"),
                           QDateTime::currentDateTime(), QStringLiteral("deep-house_drums.wav")};
    QWidget window;
    QFileDialog* panel = AudioExport::saveAudioFile(record, &window);
    // Shown without blocking, for saving audio, under the stored name, folders allowed.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Save Audio File"));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_EQ(panel->nameFilters().size(), 1);
    EXPECT_TRUE(panel->nameFilters()[0].contains(QStringLiteral("*.wav")));
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));
    ASSERT_FALSE(panel->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(panel->selectedFiles()[0]).fileName(), record.fileName);

    const QString folder = scratch.filePath(QStringLiteral("new folder"));
    ASSERT_TRUE(QDir().mkpath(folder)); // as made in the panel
    panel->setDirectory(folder);
    panel->selectFile(QDir(folder).filePath(record.fileName));
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
    const QString saved = QDir(folder).filePath(record.fileName);
    EXPECT_EQ(test::fileBytes(saved), QByteArray("RIFF stored sound"));
    EXPECT_EQ(diagnostics.lines(), QStringList{QStringLiteral("✅ File saved to: ") + saved});
}

// The panel names the one format that is written, and the file written carries its
// extension whatever name was typed: a stored sound is copied as it is stored, a mix is
// written as WAV.
TEST_F(ExportTest, ThePanelOffersTheFormatItWrites) {
    const QString mp3 = scratch.filePath(QStringLiteral("stored.mp3"));
    test::writeBytes(mp3, "ID3 stored sound");
    struct Case {
        const char* name;
        QString source; // empty: the mix's panel
        QString typed;
        QString filter;
        QString written;
    };
    const QString wavFilter = QStringLiteral("WAV audio (*.wav)");
    const Case cases[] = {
        {"a WAV sound under an MP3 name", source, QStringLiteral("mixtest.mp3"), wavFilter,
         QStringLiteral("mixtest.mp3.wav")},
        {"a WAV sound without extension", source, QStringLiteral("copy"), wavFilter,
         QStringLiteral("copy.wav")},
        {"an MP3 sound", mp3, QStringLiteral("copy.wav"), QStringLiteral("MP3 audio (*.mp3)"),
         QStringLiteral("copy.wav.mp3")},
        {"the mix under an MP3 name", QString(), QStringLiteral("mixtest.mp3"), wavFilter,
         QStringLiteral("mixtest.mp3.wav")},
    };
    QWidget window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own: the panel would ask before replacing a file.
        const QString folder = scratch.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString chosen;
        QFileDialog* panel = nullptr;
        if (c.source.isEmpty()) {
            panel = AudioExport::openSavePanel(
                QStringLiteral("dub_mix.wav"), &window,
                [&](const QString& destination, bool) { chosen = destination; });
        } else {
            const AudioFile record{QUuid::createUuid(), QUrl::fromLocalFile(c.source),
                                   QStringLiteral("x"), QDateTime::currentDateTime(),
                                   QFileInfo(c.source).fileName()};
            panel =
                AudioExport::saveAudioFile(record, &window, [&](const AudioExport::Result& result) {
                    chosen = result.destination;
                });
        }
        EXPECT_EQ(panel->nameFilters(), QStringList{c.filter});
        EXPECT_EQ(panel->font().families(), openRunde(12, QFont::Normal).families());
        panel->setDirectory(folder);
        panel->selectFile(QDir(folder).filePath(c.typed));
        QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
        EXPECT_EQ(chosen, QDir(folder).filePath(c.written));
        if (!c.source.isEmpty()) {
            EXPECT_EQ(test::fileBytes(chosen), test::fileBytes(c.source));
        }
    }
}

TEST(AudioDrag, OffersTheStoredFileAndItsBytesOnlyWhenAsked) {
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("deep-house_drums_2024.wav"));
    test::writeBytes(path, "first");
    AudioFile record{QUuid::createUuid(), QUrl::fromLocalFile(path), QStringLiteral("x"),
                     QDateTime::currentDateTime(), QStringLiteral("deep-house_drums_2024.wav")};
    std::unique_ptr<AudioDragMimeData> data(AudioDragMimeData::forRecord(record));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("audio/wav")));
    EXPECT_EQ(data->suggestedName(), QStringLiteral("deep-house_drums_2024.wav"));
    // The bytes come from the file at the moment a target asks.
    test::writeBytes(path, "RIFF at drop time");
    EXPECT_EQ(data->data(QStringLiteral("audio/wav")), QByteArray("RIFF at drop time"));

    record.url = QUrl::fromLocalFile(QString());
    record.fileName = QStringLiteral("processing...");
    EXPECT_EQ(AudioDragMimeData::forRecord(record), nullptr);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Answers the question that the save panel asks before replacing a file, once it is up.
void answerReplace(QMessageBox::StandardButton answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            box->button(answer)->click();
        }
    });
    poll->start(10);
}

// Saving a copy through the panel from the list: a replacement the user confirmed replaces
// the file, one refused leaves it, a name without extension gets ".wav", and a copy that
// fails says so in the window and leaves the file there whole.
TEST(AudioFileListView, SavingACopyThroughThePanel) {
    LibraryFixture library;
    const QString stored = library.addSound(QStringLiteral("a"), 0.2);
    const QByteArray storedBytes = test::fileBytes(stored);
    QTemporaryDir exports;
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    test::CapturedDiagnostics diagnostics;

    struct Case {
        const char* name;
        QString typed;       // into the panel's name field
        QByteArray existing; // at the destination before; empty: none
        std::optional<QMessageBox::StandardButton> answer;
        bool removeSource;
        QString written;  // the file that ends up at the destination
        QByteArray bytes; // what it holds after
        std::optional<LibraryMessage::Kind> message;
    };
    const Case cases[] = {
        {"confirmed replace", QStringLiteral("taken.wav"), "old", QMessageBox::Yes, false,
         QStringLiteral("taken.wav"), storedBytes, LibraryMessage::Kind::info},
        {"refused replace", QStringLiteral("kept.wav"), "old", QMessageBox::No, false,
         QStringLiteral("kept.wav"), "old", std::nullopt},
        {"no extension",
         QStringLiteral("plain"),
         {},
         std::nullopt,
         false,
         QStringLiteral("plain.wav"),
         storedBytes,
         LibraryMessage::Kind::info},
        {"failure", QStringLiteral("whole.wav"), "old", QMessageBox::Yes, true,
         QStringLiteral("whole.wav"), "old", LibraryMessage::Kind::failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.message()->dismiss();
        const QString destination = QDir(exports.path()).filePath(c.typed);
        if (!c.existing.isEmpty())
            test::writeBytes(QDir(exports.path()).filePath(c.written), c.existing);
        QFileDialog* panel = viewRig.actions.saveCopy(0, &view);
        ASSERT_NE(panel, nullptr);
        QPointer<QFileDialog> open(panel);
        panel->setDirectory(exports.path());
        panel->selectFile(destination);
        if (c.removeSource) {
            ASSERT_TRUE(QFile::rename(stored, stored + QStringLiteral(".away")));
        }
        if (c.answer)
            answerReplace(*c.answer);
        QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
        EXPECT_EQ(test::fileBytes(QDir(exports.path()).filePath(c.written)), c.bytes);
        EXPECT_EQ(view.message()->isVisible(), c.message.has_value());
        if (c.message) {
            EXPECT_EQ(view.message()->kind(), *c.message);
            EXPECT_TRUE(view.message()->text().contains(c.written))
                << view.message()->text().toStdString();
        }
        if (open)
            open->reject();
        if (c.removeSource) {
            ASSERT_TRUE(QFile::rename(stored + QStringLiteral(".away"), stored));
        }
    }
    // No file is left half-written beside the copies.
    EXPECT_EQ(QDir(exports.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("kept.wav"), QStringLiteral("plain.wav"),
                           QStringLiteral("taken.wav"), QStringLiteral("whole.wav")}));
    // The next panel opens where the last copy went.
    EXPECT_EQ(SoundCopy::startFolder(), exports.path());
}

// While the project setting is on, a saved copy and a dragged card carry the sound at the
// project's tempo, named for it; a sound without a tempo leaves as it is.
TEST(AudioFileListView, CopiesAndDragsAreAtTheProjectTempoWhileItIsOn) {
    LibraryFixture library;
    library.addSound(QStringLiteral("beat"), 1.0, QStringLiteral("beat, 120 bpm"));
    QTemporaryDir exports;
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    viewRig.player.project().setOn(true);
    viewRig.player.project().setBpm(96);
    const auto frames = [](const QString& path) {
        const auto audio = test::readAudio(path);
        return audio ? audio->audio.frames() : -1;
    };

    std::unique_ptr<QMimeData> data(viewRig.actions.dragData(0));
    ASSERT_TRUE(data && data->hasUrls());
    const QString dragged = data->urls().first().toLocalFile();
    EXPECT_EQ(QFileInfo(dragged).fileName(), QStringLiteral("beat_96bpm.wav"));
    EXPECT_EQ(frames(dragged), 10000) << "1 s at 8 kHz, stretched from 120 to 96 bpm";

    QFileDialog* panel = viewRig.actions.saveCopy(0, &view);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->selectedFiles().value(0).section(u'/', -1), QStringLiteral("beat_96bpm.wav"));
    panel->setDirectory(exports.path());
    panel->selectFile(QDir(exports.path()).filePath(QStringLiteral("beat_96bpm.wav")));
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.message()->isVisible(); }, 10000));
    EXPECT_EQ(view.message()->kind(), LibraryMessage::Kind::info)
        << view.message()->text().toStdString();
    EXPECT_EQ(frames(QDir(exports.path()).filePath(QStringLiteral("beat_96bpm.wav"))), 10000);

    viewRig.player.project().setOn(false);
    data.reset(viewRig.actions.dragData(0));
    EXPECT_EQ(data->urls().first().toLocalFile(), library.listModel()->record(0).url.toLocalFile());
}

TEST(AudioFileListView, TheCardsButtonsSayWhatTheyDo) {
    LibraryFixture library;
    library.addSound(QStringLiteral("a"), 0.2);
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 600);
    view.show();
    const QRectF card = view.cardRect(0);
    EXPECT_EQ(view.toolTipAt(AudioCardPainter::playButtonRect(card).center()),
              QStringLiteral("Play"));
    EXPECT_EQ(view.toolTipAt(AudioCardPainter::saveButtonRect(card).center()),
              QStringLiteral("Save a Copy\u2026"));
    EXPECT_TRUE(
        view.toolTipAt(AudioCardPainter::deleteButtonRect(card).center()).startsWith(u"Delete"));
    EXPECT_FALSE(view.toolTipAt(AudioCardPainter::dragGripRect(card).center()).isEmpty());
    EXPECT_TRUE(view.toolTipAt(card.center()).isEmpty());

    QMenu* menu = makeCardMenu(viewRig.actions, 0, &view);
    ASSERT_NE(menu, nullptr);
    // In the window's face, each entry with the list's key for it.
    EXPECT_EQ(menu->font().families(), openRunde(12, QFont::Normal).families());
    QMap<QString, QKeySequence> shortcuts;
    for (const QAction* action : menu->actions())
        shortcuts[action->text()] = action->shortcut();
    EXPECT_EQ(shortcuts.value(QStringLiteral("Save a Copy\u2026")),
              QKeySequence(QKeySequence::Save));
    EXPECT_EQ(shortcuts.value(QStringLiteral("Delete")), QKeySequence(Qt::Key_Delete));
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Copy Path"))
            action->trigger();
    }
    EXPECT_EQ(QApplication::clipboard()->text(), library.listModel()->record(0).url.toLocalFile());
    delete menu;
}

} // namespace
} // namespace quorvel
