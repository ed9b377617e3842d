#include "core/RunJournal.h"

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

} // namespace
