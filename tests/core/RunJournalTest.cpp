#include "core/RunJournal.h"
#include "core/GenerationRun.h"
#include "core/RunRequest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

RunJournal::Entry entryOf(const QString& runId) {
    RunJournal::Entry entry;
    entry.runId = runId;
    entry.started = QDateTime::currentDateTimeUtc();
    entry.userEmail = QStringLiteral("ada@example.com");
    entry.prompt = QStringLiteral("dark techno, 128 bpm");
    entry.stems = {QStringLiteral("vocals"), QStringLiteral("bass")};
    entry.predictionId = QStringLiteral("p-") + runId;
    return entry;
}

// An entry is private to the user, stays when its process lets go of it without ending the
// run (as a dead process does), is claimed by one resumer at a time, and goes with its run.
TEST(RunJournalTest, EntriesOfDeadRunsAreClaimedOnceAndGoWithTheirRun) {
    QTemporaryDir state;
    const RunJournal journal(state.filePath(QStringLiteral("Quorvel")));
    auto live = journal.begin(entryOf(QStringLiteral("live")));
    ASSERT_TRUE(live);
    {
        auto dead = journal.begin(entryOf(QStringLiteral("dead")));
        ASSERT_TRUE(dead);
        dead->entry().stage = RunJournal::Entry::Stage::separating;
        dead->entry().stored = {QStringLiteral("vocals")};
        ASSERT_TRUE(dead->save());
    } // the process holding it "dies": its lock goes, its entry stays

    const QString entryPath = journal.folder() + QStringLiteral("/run-dead.json");
    EXPECT_EQ(QFile::permissions(entryPath) &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    auto claimed = journal.claimDeadRuns();
    ASSERT_EQ(claimed.size(), 1U) << "the live run is not claimed";
    const RunJournal::Entry& entry = claimed.front()->entry();
    EXPECT_EQ(entry.runId, QStringLiteral("dead"));
    EXPECT_EQ(entry.stage, RunJournal::Entry::Stage::separating);
    EXPECT_EQ(entry.stored, QStringList{QStringLiteral("vocals")});
    EXPECT_EQ(entry.userEmail, QStringLiteral("ada@example.com"));
    EXPECT_EQ(entry.stems, (QStringList{QStringLiteral("vocals"), QStringLiteral("bass")}));
    EXPECT_TRUE(journal.claimDeadRuns().empty()) << "a claimed entry is not claimed twice";

    claimed.front()->remove();
    live->remove();
    EXPECT_TRUE(journal.claimDeadRuns().empty());
    EXPECT_TRUE(QDir(journal.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(RunJournalTest, AnUnreadableEntryIsRemoved) {
    QTemporaryDir state;
    const RunJournal journal(state.path());
    QFile file(state.filePath(QStringLiteral("run-broken.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"run_id\":");
    file.close();
    EXPECT_TRUE(journal.claimDeadRuns().empty());
    EXPECT_FALSE(file.exists());
}

// What a run asks the generation model for besides its prompt (the text to avoid and the
// seed) goes into the journal and comes back as the resumed run's request; entries written
// before these existed still read, without them.
TEST(RunJournalTest, TheRequestRoundTripsWithItsAvoidTextAndSeed) {
    RunJournal::Entry entry = entryOf(QStringLiteral("take"));
    entry.description = QStringLiteral("dark techno");
    entry.bpm = 128;
    entry.key = QStringLiteral("F#m");
    entry.loop = true;
    entry.negativePrompt = QStringLiteral("no vocals");
    entry.seed = RunRequest::maxSeed;

    const auto read = RunJournal::Entry::fromJson(entry.toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->negativePrompt, QStringLiteral("no vocals"));
    EXPECT_EQ(read->seed, RunRequest::maxSeed);
    const RunRequest request = GenerationRun::requestOf(*read);
    EXPECT_EQ(request.prompt, QStringLiteral("dark techno, 128 bpm"));
    EXPECT_EQ(request.negativePrompt, QStringLiteral("no vocals"));
    EXPECT_EQ(request.seed, RunRequest::maxSeed);
    EXPECT_TRUE(request.loopReady);
    EXPECT_EQ(request.stems, (QSet<StemType>{StemType::vocals, StemType::bass}));

    RunJournal::Entry plain = entryOf(QStringLiteral("old"));
    const QByteArray json = plain.toJson();
    EXPECT_FALSE(json.contains("negative_prompt"));
    EXPECT_FALSE(json.contains("seed"));
    const auto old = RunJournal::Entry::fromJson(json);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->negativePrompt.isEmpty());
    EXPECT_EQ(old->seed, std::nullopt);
    EXPECT_EQ(GenerationRun::requestOf(*old).seed, std::nullopt);
}

} // namespace
