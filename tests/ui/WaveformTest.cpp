#include "Rendering.h"
#include "core/PeakCache.h"
#include "core/WaveformPeaks.h"
#include "support/AudioFixtures.h"
#include "ui/library/PeakStore.h"
#include "ui/library/WaveformPainter.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

const QColor base = QColor(200, 200, 200);
const QColor played = QColor(90, 90, 90);

WaveformPeaks peaksOf(std::vector<float> levels) {
    WaveformPeaks peaks;
    peaks.frames = qint64(levels.size()) * 100;
    peaks.sampleRate = 48000;
    peaks.levels = std::move(levels);
    return peaks;
}

// A waveform painted on white into an image of 240 x 60 points at `ratio`, through a painter
// moved by `shift` as a view's painter may be.
QImage paintWaveform(const WaveformPeaks& peaks, const QRectF& area, double playedFraction,
                     qreal ratio, const QPointF& shift = {}) {
    QImage image((QSizeF(240, 60) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing); // as the cards paint
    painter.translate(shift);
    WaveformPainter::paint(painter, area, peaks, playedFraction, base, played);
    return image;
}

// The coloured device pixels of column `x` of `image`: their first and last row, and whether
// every one of them is `colour`.
struct Column {
    int top = -1;
    int bottom = -1;
    bool allOf(const QImage& image, int x, const QColor& colour) const {
        for (int y = top; y <= bottom; ++y) {
            if (image.pixelColor(x, y) != colour)
                return false;
        }
        return top >= 0;
    }
};
Column columnAt(const QImage& image, int x) {
    Column column;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) != QColor(Qt::white)) {
            column.top = column.top < 0 ? y : column.top;
            column.bottom = y;
        }
    }
    return column;
}

// Loud (1.0) in the first half, 0.25 in the second: at 1x and 2x, from a whole and a
// fractional position, every pixel is white or one of the two colours (nothing blended), each
// column is centred in the area and as high as its level, and the played part is the
// fraction's share of the columns.
TEST(WaveformPainter, CrispCentredColumnsAsHighAsTheirLevel) {
    std::vector<float> levels(400, 1.0f);
    std::fill(levels.begin() + 200, levels.end(), 0.25f);
    const WaveformPeaks peaks = peaksOf(levels);
    const QRectF area(20, 10, 200, 40);
    for (const qreal ratio : {1.0, 2.0}) {
        for (const QPointF shift : {QPointF(0, 0), QPointF(0.25, 0.5)}) {
            SCOPED_TRACE(testing::Message() << ratio << "x, moved by " << shift.x());
            const QImage image = paintWaveform(peaks, area, 0.25, ratio, shift);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor colour = image.pixelColor(x, y);
                    ASSERT_TRUE(colour == QColor(Qt::white) || colour == base || colour == played)
                        << "blended pixel " << x << ", " << y << ": "
                        << qPrintable(test::describe(colour));
                }
            }
            const QRectF device((area.topLeft() + shift) * ratio, area.size() * ratio);
            const auto x = [&](double share) {
                return int(device.left() + share * device.width());
            };
            for (const auto& [share, level, colour] :
                 {std::tuple{0.1, 1.0, played}, std::tuple{0.4, 1.0, base},
                  std::tuple{0.75, 0.25, base}}) {
                SCOPED_TRACE(share);
                const Column column = columnAt(image, x(share));
                EXPECT_TRUE(column.allOf(image, x(share), colour));
                EXPECT_NEAR(column.bottom + 1 - column.top, level * device.height(), 1.0);
                EXPECT_NEAR((column.top + column.bottom + 1) / 2.0, device.center().y(), 0.5);
            }
            // The played part ends a quarter of the way along.
            EXPECT_EQ(image.pixelColor(x(0.25) - 1, int(device.center().y())), played);
            EXPECT_EQ(image.pixelColor(x(0.25) + 1, int(device.center().y())), base);
            // Nothing outside the area.
            EXPECT_EQ(columnAt(image, int(device.left()) - 2).top, -1);
            EXPECT_EQ(columnAt(image, int(device.right()) + 2).top, -1);
        }
    }
}

// More levels than columns: a column takes the loudest of its levels, so one loud level among
// quiet ones still shows. Fewer levels than columns: each level covers its share of them.
TEST(WaveformPainter, ResamplesByTheLoudestLevel) {
    std::vector<float> many(4000, 0.1f);
    many[2001] = 1.0f;
    const QImage spike = paintWaveform(peaksOf(many), QRectF(20, 10, 100, 40), -1, 1);
    int fullColumns = 0;
    for (int x = 20; x < 120; ++x) {
        const Column column = columnAt(spike, x);
        fullColumns += column.bottom + 1 - column.top == 40 ? 1 : 0;
    }
    EXPECT_EQ(fullColumns, 1);

    const QImage steps = paintWaveform(peaksOf({0.0f, 1.0f}), QRectF(20, 10, 200, 40), -1, 2);
    for (const auto& [x, height] :
         {std::pair{60, 2}, std::pair{235, 2}, std::pair{245, 80}, std::pair{435, 80}}) {
        const Column column = columnAt(steps, x);
        EXPECT_EQ(column.bottom + 1 - column.top, height) << "device column " << x;
    }
}

class PeakStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString cacheFolder = dir.filePath(QStringLiteral("peaks"));

    QString addSound(const QString& name, float level = 0.5f) const {
        const QString path = dir.filePath(name + QStringLiteral(".wav"));
        test::writeAudio(path, test::AudioData::constant(8000, 1, 4000, level));
        return path;
    }
    static bool settled(const PeakStore& store) {
        return store.computingCount() == 0 && store.waitingCount() == 0;
    }
};

TEST_F(PeakStoreTest, AsksOnceAndKeepsWhatArrives) {
    const QString sound = addSound(QStringLiteral("a"));
    PeakStore store(cacheFolder);
    QSignalSpy ready(&store, &PeakStore::peaksReady);
    EXPECT_EQ(store.peaks(sound), nullptr);
    EXPECT_EQ(store.peaks(sound), nullptr);
    EXPECT_EQ(store.requestCount(), 1);
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_EQ(ready.takeFirst().at(0).toString(), sound);
    const WaveformPeaks* peaks = store.peaks(sound);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(peaks->levels, std::vector<float>(400, 0.5f));
    EXPECT_EQ(store.requestCount(), 1);
    EXPECT_TRUE(QFile::exists(PeakCache(cacheFolder).entryPath(sound)));
}

TEST_F(PeakStoreTest, AnUnreadableSoundIsNotAskedForAgain) {
    const QString broken = dir.filePath(QStringLiteral("broken.wav"));
    test::writeBytes(broken, "not audio at all");
    PeakStore store(cacheFolder);
    QSignalSpy ready(&store, &PeakStore::peaksReady);
    EXPECT_EQ(store.peaks(broken), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(store); }, 20000));
    EXPECT_TRUE(store.hasFailed(broken));
    EXPECT_EQ(store.peaks(broken), nullptr);
    EXPECT_TRUE(settled(store));
    EXPECT_EQ(store.requestCount(), 1);
    EXPECT_EQ(ready.count(), 0);
}

// Two sounds are read at a time; of those waiting, the one asked for last goes first, and
// asking again for one that waits moves it to the front.
TEST_F(PeakStoreTest, TwoAtATimeTheLastAskedFirst) {
    QStringList sounds;
    for (int i = 0; i < 10; ++i)
        sounds.append(addSound(QStringLiteral("s%1").arg(i)));
    PeakStore store(cacheFolder);
    for (const QString& sound : sounds)
        store.peaks(sound);
    store.peaks(sounds[3]);
    EXPECT_EQ(store.computingCount(), 2);
    EXPECT_EQ(store.waitingCount(), 8);
    EXPECT_EQ(store.requestCount(), 10);

    QList<int> started = {0, 1};
    int mostAtOnce = 0;
    int arrived = 0;
    QObject::connect(&store, &PeakStore::peaksReady, &store, [&] {
        ++arrived;
        mostAtOnce = std::max(mostAtOnce, store.computingCount());
        for (int i = 0; i < sounds.size(); ++i) {
            if (store.isComputing(sounds[i]) && !started.contains(i))
                started.append(i);
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived == 10; }, 60000));
    EXPECT_EQ(started, (QList<int>{0, 1, 3, 9, 8, 7, 6, 5, 4, 2}));
    EXPECT_LE(mostAtOnce, 2);
    for (const QString& sound : sounds)
        EXPECT_NE(store.peaks(sound), nullptr);
}

// Scrolling past many cards quickly: only the sounds asked for last wait; the others are
// asked for again when their cards show again.
TEST_F(PeakStoreTest, OnlyTheLatestAskedWait) {
    PeakStore store(cacheFolder);
    QStringList missing;
    for (int i = 0; i < 300; ++i)
        missing.append(dir.filePath(QStringLiteral("missing-%1.wav").arg(i)));
    for (const QString& path : missing)
        store.peaks(path);
    EXPECT_EQ(store.computingCount(), PeakStore::maxComputing);
    EXPECT_EQ(store.waitingCount(), PeakStore::maxWaiting);
    EXPECT_EQ(store.requestCount(), 300);
    store.peaks(missing[10]); // dropped from the waiting ones: asked for again
    EXPECT_EQ(store.requestCount(), 301);
    store.peaks(missing[299]); // still waiting
    EXPECT_EQ(store.requestCount(), 301);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(store); }, 60000));
}

// Only the peaks of the sounds asked for last are kept.
TEST_F(PeakStoreTest, KeepsTheLatestPeaksOnly) {
    PeakStore store(cacheFolder, 2);
    const QStringList sounds = {addSound(QStringLiteral("a")), addSound(QStringLiteral("b")),
                                addSound(QStringLiteral("c"))};
    for (const QString& sound : sounds) {
        store.peaks(sound);
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.peaks(sound) != nullptr; }, 20000));
    }
    EXPECT_EQ(store.requestCount(), 3);
    EXPECT_NE(store.peaks(sounds[2]), nullptr);
    EXPECT_NE(store.peaks(sounds[1]), nullptr);
    EXPECT_EQ(store.peaks(sounds[0]), nullptr);
    EXPECT_EQ(store.requestCount(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(store); }, 20000));
}

} // namespace
} // namespace quorvel
