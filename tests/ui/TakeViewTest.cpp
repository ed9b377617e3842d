// The take view on the engine's clock-driven output: lanes in the parts' order at the offsets
// the trimming kept, mute and solo from the keyboard, the exported mix holding exactly the
// lanes heard, an all-silent export refused, Space and Escape, settings kept per take, and
// how it looks at 1x and 2x.
#include "ui/library/TakeView.h"
#include "Rendering.h"
#include "core/ProjectTempo.h"
#include "core/SoundLibrary.h"
#include "core/Take.h"
#include "playback/TakeAudio.h"
#include "player/Player.h"
#include "player/TakeSession.h"
#include "support/AudioFixtures.h"
#include "support/WavChunkReader.h"
#include "ui/library/FilterChip.h"
#include "ui/library/PeakStore.h"
#include "ui/library/TakeLaneView.h"

#include <QDir>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

const QString ada = QStringLiteral("ada@example.com");

// Three stems of one run: silence for 0, 0.1 and 0.2 s, then half a second at 0.1, 0.2 and
// 0.4, stored (and trimmed) as the run stores them.
class TakeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(SoundLibrary::defaultFolder()).removeRecursively();
        const std::pair<StemType, float> stems[] = {
            {StemType::bass, 0.4f}, {StemType::vocals, 0.1f}, {StemType::drums, 0.2f}};
        const double leads[] = {0.2, 0.0, 0.1};
        // Lane settings are kept per run while the program lives: each test has a run of its own.
        const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<AudioFile> records;
        for (int i = 0; i < 3; ++i) {
            const QString path = sources.filePath(QStringLiteral("stem%1.wav").arg(i));
            test::AudioData audio = test::AudioData::constant(48000, 2, 36000, stems[i].second);
            for (auto& channel : audio.channels)
                std::fill(channel.begin(), channel.begin() + qint64(leads[i] * 48000), 0.0f);
            test::writeAudio(path, audio);
            SoundLibrary::StoreContext context;
            context.provenance.generationPrediction = run;
            const auto stored = SoundLibrary().saveSingleStemFile(QUrl::fromLocalFile(path),
                                                                  QStringLiteral("dub, 90 bpm"),
                                                                  stems[i].first, ada, context);
            ASSERT_TRUE(stored);
            records.append(*stored);
        }
        take = Take::of(records.first(), records);
    }

    std::unique_ptr<TakeView> openView() {
        player.openTake(take);
        auto view = std::make_unique<TakeView>(player, &peaks);
        view->resize(520, 420);
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->session()->isReady(); }, 20000));
        return view;
    }

    QTemporaryDir sources;
    QTemporaryDir cache;
    PeakStore peaks{cache.path()};
    Take take;
    Player player;
};

TEST_F(TakeViewTest, LanesMuteSoloAndTheMixYouHear) {
    auto view = openView();
    TakeSession& session = *view->session();
    ASSERT_EQ(view->lanes().size(), 3);
    EXPECT_EQ(view->lanes().at(0)->accessibleName(), QStringLiteral("Vocals"));
    EXPECT_EQ(view->lanes().at(2)->accessibleName(), QStringLiteral("Bass"));

    // Drums muted with M on its lane, then bass soloed with S and released.
    view->lanes().at(1)->setFocus();
    QTest::keyClick(view->lanes().at(1), Qt::Key_M);
    QTest::keyClick(view->lanes().at(2)->soloButton(), Qt::Key_S);
    EXPECT_EQ(session.gains(), (std::vector<float>{0.0f, 0.0f, 1.0f}));
    QTest::keyClick(view->lanes().at(2), Qt::Key_S);
    EXPECT_EQ(session.gains(), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(view->lanes().at(1)->muteButton()->isChecked());

    // The mix: at 0.3 s every stem sounds in the take, and the drums are muted.
    QTemporaryDir out;
    QFileDialog* panel = view->exportMix();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->selectedFiles().value(0).contains(QStringLiteral("dub_mix_")));
    const QString path = out.filePath(QStringLiteral("mix"));
    panel->selectFile(path);
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->message().startsWith(QStringLiteral("Mix saved")); }, 20000))
        << qPrintable(view->message());
    const auto mix = test::readAudio(path + QStringLiteral(".wav"));
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->format, test::floatWavFormat());
    const qint64 rate = mix->audio.sampleRate;
    EXPECT_NEAR(mix->audio.channels[0][size_t(rate * 3 / 10)], 0.5f, 1e-6f);
    // Where only the vocals sound (before the bass's stretch begins), only they are heard.
    EXPECT_NEAR(mix->audio.channels[0][size_t(rate * 5 / 100)], 0.1f, 1e-6f);

    // Dragged out, the mix is the same sound in a file of its own.
    QString reason;
    const QString dragged = session.writeMixForDrag(reason);
    ASSERT_FALSE(dragged.isEmpty()) << qPrintable(reason);
    const auto draggedMix = test::readAudio(dragged);
    ASSERT_TRUE(draggedMix);
    EXPECT_EQ(draggedMix->audio, mix->audio);

    // Every lane silent: refused, no panel, nothing to drag.
    for (TakeLaneView* lane : view->lanes())
        lane->muteButton()->setChecked(true);
    EXPECT_EQ(view->exportMix(), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->message().contains(QStringLiteral("silent")); }, 5000));
    EXPECT_TRUE(session.writeMixForDrag(reason).isEmpty());
    EXPECT_TRUE(reason.contains(QStringLiteral("silent")));
}

// Opened while the project setting is on (90 bpm stems, a 72 bpm project), the take's lanes are
// stretched together, their places in the take with them; its mix is named for the tempo, says
// it in its acid chunk and lasts as long as the stretched take.
TEST_F(TakeViewTest, ATakeOpenedAtTheProjectTempoPlaysAndExportsStretched) {
    player.project().setOn(true);
    player.project().setBpm(72);
    auto view = openView();
    TakeSession& session = *view->session();
    const playback::TakeAudio& audio = session.audio();
    ASSERT_EQ(audio.lanes.size(), 3u);
    const double ratio = 90.0 / 72;
    for (int lane = 0; lane < 3; ++lane) {
        const qint64 offset = Take::offsetFrames(take.stems.at(lane), audio.format.sampleRate);
        EXPECT_EQ(audio.lanes[size_t(lane)].offset, std::llround(double(offset) * ratio));
    }
    EXPECT_NEAR(session.duration(), 0.75 * ratio, 0.01);

    QTemporaryDir out;
    QFileDialog* panel = view->exportMix();
    ASSERT_TRUE(panel);
    const QString suggested = panel->selectedFiles().value(0).section(u'/', -1);
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("dub_mix_")) &&
                suggested.endsWith(QStringLiteral("_72bpm.wav")))
        << suggested.toStdString();
    const QString path = out.filePath(QStringLiteral("mix.wav"));
    panel->selectFile(path);
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->message().startsWith(QStringLiteral("Mix saved")); }, 20000))
        << qPrintable(view->message());
    const auto mix = test::readAudio(path);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->audio.frames(), audio.length());
    const auto riff = test::readRiff(path);
    ASSERT_TRUE(riff && riff->find("acid"));
    EXPECT_FLOAT_EQ(test::parseAcid(riff->find("acid")->payload)->tempo, 72.0f);
}

// The stems sit where the trimming found them: each lane's offset in the take is its kept
// first frame.
TEST_F(TakeViewTest, StemsSitWhereTheyWereInTheSong) {
    auto view = openView();
    const playback::TakeAudio& audio = view->session()->audio();
    ASSERT_EQ(audio.lanes.size(), 3u);
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(audio.lanes[size_t(lane)].offset,
                  Take::offsetFrames(take.stems.at(lane), audio.format.sampleRate));
    }
    EXPECT_LT(audio.lanes[0].offset, audio.lanes[1].offset);
    EXPECT_LT(audio.lanes[1].offset, audio.lanes[2].offset);
    EXPECT_NEAR(double(audio.lanes[2].offset) / audio.format.sampleRate, 0.2, 0.02);
}

TEST_F(TakeViewTest, SpacePlaysEscapeClosesAndTheLanesAreRemembered) {
    {
        auto view = openView();
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_Space);
        EXPECT_TRUE(view->session()->isPlaying());
        EXPECT_EQ(view->playButton()->text(), QStringLiteral("Pause"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->currentTime() > 0.05; }, 10000));
        QTest::keyClick(view.get(), Qt::Key_Space);
        EXPECT_FALSE(view->session()->isPlaying());
        view->lanes().at(0)->muteButton()->click();
        QSignalSpy closing(view.get(), &TakeView::closeRequested);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_EQ(closing.count(), 1);
    }
    auto again = openView();
    EXPECT_TRUE(again->session()->lanes().at(0).muted);
    EXPECT_TRUE(again->lanes().at(0)->muteButton()->isChecked());
}

// The screen's one player: opening or starting the take stops the sound, starting a sound
// pauses the take, and every change of what plays is announced once.
TEST_F(TakeViewTest, OnePlayerPlaysTheSoundOrTheTakeNeverBoth) {
    QList<Player::State> announced;
    QObject::connect(&player, &Player::stateChanged,
                     [&](Player::State state) { announced.append(state); });
    const AudioFile& sound = take.stems.at(0);
    const QString path = sound.url.toLocalFile();

    player.toggleSound(sound);
    EXPECT_EQ(player.state(), Player::State::playingSound);
    TakeSession* session = player.openTake(take);
    EXPECT_TRUE(player.sounds().playingPath().isEmpty());
    EXPECT_EQ(player.state(), Player::State::idle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->isReady(); }, 20000));

    player.toggleTake();
    EXPECT_EQ(player.state(), Player::State::playingTake);
    player.toggleSound(sound);
    EXPECT_FALSE(session->isPlaying());
    EXPECT_EQ(player.sounds().playingPath(), path);
    EXPECT_EQ(player.state(), Player::State::playingSound);
    player.toggleTake();
    EXPECT_TRUE(session->isPlaying());
    EXPECT_TRUE(player.sounds().playingPath().isEmpty());
    player.closeTake();
    EXPECT_EQ(player.take(), nullptr);
    EXPECT_EQ(player.state(), Player::State::idle);

    EXPECT_EQ(announced,
              (QList<Player::State>{Player::State::playingSound, Player::State::idle,
                                    Player::State::playingTake, Player::State::playingSound,
                                    Player::State::playingTake, Player::State::idle}));
}

// A heard lane's waveform is drawn darker than a muted one's, at 1x and 2x.
TEST_F(TakeViewTest, MutedLanesAreDrawnLighter) {
    auto view = openView();
    for (TakeLaneView* lane : view->lanes())
        ASSERT_TRUE(QTest::qWaitFor([&] { return peaks.peaks(lane->path()) != nullptr; }, 10000));
    view->lanes().at(0)->muteButton()->click();
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = test::render(*view, ratio);
        if (const QByteArray folder = qgetenv("QUORVEL_SCREENSHOTS"); !folder.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(folder))
                           .filePath(QStringLiteral("take-view@%1x.png").arg(ratio)));
        const auto darkest = [&](TakeLaneView* lane) {
            const QRectF area = lane->waveformArea().translated(lane->pos());
            int best = 255;
            for (qreal x = area.left() + area.width() * 0.6; x < area.right() - 2; x += 1)
                best = std::min(best, test::colourAt(image, {x, area.center().y()}).red());
            return best;
        };
        EXPECT_LT(darkest(view->lanes().at(1)) + 30, darkest(view->lanes().at(0)));
    }
}

} // namespace
} // namespace quorvel
