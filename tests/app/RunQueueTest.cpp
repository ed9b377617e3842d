// The window's side of the queue against the loopback stand-in of the prediction service
// (real clients, real HTTP, real stems stored): the early preview of a run whose separation
// the service holds back, and a queue whose cards wait their turn and can be stopped.
#include "FakeServiceHost.h"
#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/GenerationRuns.h"
#include "core/RunCard.h"
#include "core/RunCardFeed.h"
#include "core/SoundLibraryModel.h"
#include "player/PlaybackController.h"
#include "player/Player.h"
#include "services/DefaultGeneratorModel.h"
#include "support/ScopedEnvironment.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryPane.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace quorvel {
namespace {

const QString ada = QStringLiteral("ada@example.com");

GenerationRun::Services servicesFor(const QString& folder) {
    GenerationRun::Services services = defaultRunServices();
    services.library = SoundLibrary(folder);
    return services;
}

// The library pane of a window of Ada's on the application's runs, against the service the
// environment names.
struct Window {
    explicit Window(const QString& folder)
        : library(SoundLibrary(folder))
        , runs(servicesFor(folder), library)
        , cards(runs, library)
        , model(library, runs)
        , pane(model, player) {
        model.setCurrentUserEmail(ada);
        (void)QTest::qWaitFor([this] { return !library.isLoading(); }, 20000);
        pane.resize(560, 800);
        pane.show();
    }
    AudioFileListModel& list() { return *pane.list()->listModel(); }
    RunCard cardAt(int row) {
        return list().index(row).data(AudioFileListModel::RunCardRole).value<RunCard>();
    }
    int storedCount() const {
        int stored = 0;
        for (const AudioFile& record : library.records())
            stored += library.isPlaceholder(record) ? 0 : 1;
        return stored;
    }

    SoundLibraryModel library;
    GenerationRuns runs;
    RunCardFeed cards;
    AudioGeneratorViewModel model;
    Player player;
    LibraryPane pane;
};

class RunQueueTest : public ::testing::Test {
protected:
    void SetUp() override { environment.set("QUORVEL_AUDIO_OUTPUT", "null"); }
    test::ScopedEnvironment environment;
    QTemporaryDir folder;
};

// While the service holds the separation back (its upload waits), the run's generated sound
// is on its card, which plays it; once the stems are stored the preview gives way to them,
// and with "Keep the full mix" on, the generated sound is one of them.
TEST_F(RunQueueTest, TheFullMixPlaysWhileTheSeparationIsHeldBack) {
    fakes::FakeReplicateServer::Options options;
    fakes::FaultRule hold;
    hold.kind = fakes::FaultRule::Kind::delay;
    hold.route = QStringLiteral("upload");
    hold.delay = std::chrono::milliseconds(120000);
    options.faults = {hold};
    test::FakeServiceHost host(options);
    Window window(folder.path());
    window.model.updatePromptWithBPM(QStringLiteral("dub"));
    window.model.toggleStem(StemType::drums);
    // The full mix is kept too, as one more sound of the run.
    window.model.setKeepMix(true);
    window.model.generateAudio();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.list().rowCount() == 1 && window.cardAt(0).hasPreview(); }, 60000));
    const RunCard card = window.cardAt(0);
    const QString mix = card.preview.toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(mix)) << qPrintable(mix);
    EXPECT_TRUE(card.statusText(QDateTime::currentDateTime())
                    .startsWith(QStringLiteral("Full mix \u2014 parts coming \u00b7 ")))
        << qPrintable(card.statusText(QDateTime::currentDateTime()));
    EXPECT_EQ(window.storedCount(), 0);

    LibraryActions& actions = window.pane.actions();
    actions.togglePlayback(0);
    EXPECT_TRUE(window.player.sounds().isPlaying(mix));
    EXPECT_TRUE(actions.isPlaying(0));
    EXPECT_TRUE(window.pane.list()->cardState(0).isPlaying);
    // It plays on while the separation is still held.
    QTest::qWait(300);
    EXPECT_TRUE(window.player.sounds().isPlaying(mix));
    EXPECT_EQ(window.storedCount(), 0);

    host.replicate().stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.runs.hasRunsInProgress(); }, 60000));
    QStringList stored;
    for (const AudioFile& record : window.library.records())
        stored.append(record.stemType.value_or(QString()));
    stored.sort();
    EXPECT_EQ(stored, (QStringList{QStringLiteral("drums"), QStringLiteral("mix")}));
    EXPECT_EQ(window.list().rowCount(), 2);
    EXPECT_FALSE(window.player.sounds().isPlaying(mix)) << "the preview gave way to the stems";
}

// One run at once: the second and third Creates wait, each card saying so; Stop on a
// waiting card takes it out of the queue (nothing stored for it), and the others finish.
TEST_F(RunQueueTest, CreatesQueueAndAWaitingCardStops) {
    test::FakeServiceHost host;
    Window window(folder.path());
    window.model.setRunsAtOnce(1);
    window.model.toggleStem(StemType::bass);
    for (const char* idea : {"first", "second", "third"}) {
        window.model.updatePromptWithBPM(QString::fromLatin1(idea));
        window.model.generateAudio();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.list().rowCount() == 3; }, 20000));
    EXPECT_EQ(window.model.runsInProgress().size(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int waiting = 0;
            for (int row = 0; row < 3; ++row)
                waiting += window.cardAt(row).isWaiting() ? 1 : 0;
            return waiting == 2;
        },
        20000));
    // The newest card stands on top: the third run, waiting.
    EXPECT_TRUE(window.list()
                    .index(0)
                    .data(AudioFileListModel::PromptRole)
                    .toString()
                    .startsWith(QStringLiteral("third")));
    EXPECT_TRUE(window.cardAt(0).isWaiting());
    window.pane.actions().stopRun(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.list().rowCount() == 2; }, 20000));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.runs.hasRunsInProgress(); }, 120000));
    EXPECT_EQ(window.storedCount(), 2);
    QStringList prompts;
    for (const AudioFile& record : window.library.records())
        prompts.append(record.prompt.section(QStringLiteral(" - "), 0, 0));
    prompts.sort();
    EXPECT_EQ(prompts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// The service refuses the first creation with a 429 (asking to come back in a second): the
// queue holds, and the cards of the refused run and of the one waiting behind it say so,
// counting down; then the runs go on by themselves and both store their stems.
TEST_F(RunQueueTest, TheCardsSayWhileTheServiceHoldsTheQueue) {
    fakes::FakeReplicateServer::Options options;
    fakes::FaultRule refusal;
    refusal.kind = fakes::FaultRule::Kind::status;
    refusal.route = QStringLiteral("create");
    refusal.status = 429;
    // The first of every five creations: the first run's generation only.
    refusal.fraction = 0.2;
    options.faults = {refusal};
    test::FakeServiceHost host(options);
    Window window(folder.path());
    window.model.setRunsAtOnce(1);
    window.model.toggleStem(StemType::drums);
    for (const char* idea : {"first", "second"}) {
        window.model.updatePromptWithBPM(QString::fromLatin1(idea));
        window.model.generateAudio();
    }
    const QRegularExpression asked(QStringLiteral("^The service asks us to wait \u2014 \\d+ s$"));
    QSet<QString> held;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int row = 0; row < window.list().rowCount(); ++row) {
                const QString text = window.cardAt(row).statusText(QDateTime::currentDateTime());
                if (asked.match(text).hasMatch())
                    held.insert(
                        window.list().index(row).data(AudioFileListModel::PromptRole).toString());
            }
            return held.size() == 2;
        },
        20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.runs.hasRunsInProgress(); }, 120000));
    EXPECT_EQ(window.storedCount(), 2);
    for (int row = 0; row < window.list().rowCount(); ++row)
        EXPECT_FALSE(window.cardAt(row).hasEnded()) << qPrintable(window.cardAt(row).error);
}

} // namespace
} // namespace quorvel
