#include "ui/library/CardPictures.h"
#include "Rendering.h"
#include "core/WaveformPeaks.h"
#include "ui/library/AudioCardPainter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

AudioFile storedSound() {
    AudioFile record;
    record.id = QUuid::createUuid();
    record.url = QUrl::fromLocalFile(QStringLiteral("/tmp/pictured_drums_2024-05-01_14-03-22.wav"));
    record.prompt = QStringLiteral("pictured groove - Drums");
    record.createdAt = QDateTime::currentDateTime();
    record.fileName = QStringLiteral("pictured_drums_2024-05-01_14-03-22.wav");
    record.bpm = 124;
    record.key = QStringLiteral("Am");
    record.detectedBpm = 126.5;
    record.loopBars = 4;
    return record;
}

WaveformPeaks rampPeaks() {
    WaveformPeaks peaks;
    for (int i = 0; i < 400; ++i)
        peaks.levels.push_back(float(i % 50) / 60.0f);
    peaks.frames = 48000;
    peaks.sampleRate = 48000;
    return peaks;
}

// The card at `card` on the backdrop, painted directly or through `pictures`.
QImage draw(CardPictures* pictures, const QRectF& card, const AudioFile& record,
            const CardState& state, qreal ratio) {
    QImage image((QSizeF(card.right() + 40, card.bottom() + 40) * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(test::backdrop());
    QPainter painter(&image);
    if (pictures != nullptr)
        pictures->paint(painter, card, record, state);
    else
        AudioCardPainter::paint(painter, card, record, state);
    return image;
}

// The largest difference of one colour component between two images of one size (0...255).
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(left[x]) - qRed(right[x])),
                                std::abs(qGreen(left[x]) - qGreen(right[x])),
                                std::abs(qBlue(left[x]) - qBlue(right[x]))});
        }
    }
    return largest;
}

// A card copied from its picture looks as the painted card does, at both scales and where
// it stands at a fraction of a point (below a playing card), hovered, with a take and with
// its waveform; the second copy comes from the same picture.
TEST(CardPictures, ACopiedCardLooksAsThePaintedOneAtBothScales) {
    const WaveformPeaks peaks = rampPeaks();
    CardState resting;
    resting.duration = 12.5;
    CardState hovered = resting;
    hovered.isHovered = true;
    hovered.hoveredPart = CardPart::deleteButton;
    hovered.hasTake = true;
    hovered.peaks = &peaks;
    const struct {
        const char* what;
        QPointF topLeft;
        CardState state;
    } cases[] = {{"resting", {16, 12}, resting},
                 {"at a fraction of a point", {16, 12.37}, resting},
                 {"hovered, with a take and peaks", {16.5, 90.71}, hovered}};
    const AudioFile record = storedSound();
    for (const qreal ratio : {1.0, 2.0}) {
        for (const auto& each : cases) {
            SCOPED_TRACE(testing::Message() << each.what << " at " << ratio << "x");
            const QRectF card(each.topLeft, QSizeF(448, AudioCardPainter::height(false)));
            CardPictures pictures;
            const QImage painted = draw(nullptr, card, record, each.state, ratio);
            EXPECT_LE(largestDifference(draw(&pictures, card, record, each.state, ratio), painted),
                      2);
            EXPECT_LE(largestDifference(draw(&pictures, card, record, each.state, ratio), painted),
                      2);
            EXPECT_EQ(pictures.madeCount(), 1);
        }
    }
}

// What changes a card's look makes a new picture; the same look at another place on whole
// pixels does not. Cards that animate or play are never kept.
TEST(CardPictures, ANewLookMakesANewPictureAndMovingCardsAreNeverKept) {
    const AudioFile record = storedSound();
    const WaveformPeaks peaks = rampPeaks();
    const QRectF card(16, 12, 448, AudioCardPainter::height(false));
    CardPictures pictures;
    CardState state;
    draw(&pictures, card, record, state, 1);
    draw(&pictures, card.translated(0, 74), record, state, 1);
    EXPECT_EQ(pictures.madeCount(), 1);

    const auto changed = [&](auto&& change) {
        CardState other = state;
        change(other);
        const int before = pictures.madeCount();
        draw(&pictures, card, record, other, 1);
        return pictures.madeCount() - before;
    };
    EXPECT_EQ(changed([](CardState& s) { s.duration = 3; }), 1);
    EXPECT_EQ(changed([&](CardState& s) { s.peaks = &peaks; }), 1);
    EXPECT_EQ(changed([](CardState& s) { s.isHovered = true; }), 1);
    EXPECT_EQ(changed([](CardState& s) { s.isFocused = true; }), 1);
    EXPECT_EQ(changed([](CardState& s) { s.project.on = true; }), 1);
    EXPECT_EQ(changed([](CardState& s) { s.isPlaying = true; }), 0);
    EXPECT_EQ(changed([](CardState& s) { s.currentTime = 2; }), 0);
    EXPECT_EQ(changed([](CardState& s) { s.isProcessing = true; }), 0);
    // Another ratio, another size, another record.
    const int before = pictures.madeCount();
    draw(&pictures, card, record, state, 2);
    draw(&pictures, card.adjusted(0, 0, -40, 0), record, state, 1);
    draw(&pictures, card, storedSound(), state, 1);
    EXPECT_EQ(pictures.madeCount() - before, 3);

    pictures.clear();
    EXPECT_EQ(pictures.heldCount(), 0);
    draw(&pictures, card, record, state, 1);
    EXPECT_EQ(pictures.madeCount() - before, 4);
}

} // namespace
} // namespace quorvel
