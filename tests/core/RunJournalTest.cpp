#include "core/RunJournal.h"
#include "core/GenerationRun.h"
#include "core/RunRequest.h"

#include "core/AudioClients.h"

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

// A truncated entry may still name paid work: it is moved aside (never claimed again, never
// deleted), a second one beside the first.
TEST(RunJournalTest, AnUnreadableEntryIsMovedAsideNotDeleted) {
    QTemporaryDir state;
    const RunJournal journal(state.path());
    for (int round = 0; round < 2; ++round) {
        QFile file(state.filePath(QStringLiteral("run-broken.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"run_id\":");
        file.close();
        EXPECT_TRUE(journal.claimDeadRuns().empty());
        EXPECT_FALSE(file.exists());
    }
    EXPECT_EQ(QDir(state.path()).entryList({QStringLiteral("unreadable-*")}, QDir::Files),
              (QStringList{QStringLiteral("unreadable-2-run-broken.json"),
                           QStringLiteral("unreadable-run-broken.json")}));
    QFile kept(state.filePath(QStringLiteral("unreadable-run-broken.json")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"run_id\":"));
    EXPECT_TRUE(journal.claimDeadRuns().empty());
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

namespace {

// A run writes what its creation sends before it is sent: an entry with that intent and no
// prediction yet is a run to look up on the service; one with neither is unreadable.
TEST(RunJournalTest, AnIntentWithoutAPredictionIsKeptAndReadBack) {
    const PredictionIntent intent{
        QStringLiteral("google/lyria-2"), std::nullopt,
        QJsonObject{{QStringLiteral("prompt"), QStringLiteral("dark techno, 128 bpm")},
                    {QStringLiteral("seed"), 42}},
        QDateTime::currentDateTimeUtc()};
    RunJournal::Entry entry = entryOf(QStringLiteral("intended"));
    entry.predictionId.clear();
    entry.intent = intent.toJson();
    entry.resumes = 2;
    const auto read = RunJournal::Entry::fromJson(entry.toJson());
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->predictionId.isEmpty());
    EXPECT_EQ(read->resumes, 2);
    const auto readIntent = PredictionIntent::fromJson(read->intent);
    ASSERT_TRUE(readIntent.has_value());
    EXPECT_EQ(readIntent->input, intent.input);
    EXPECT_EQ(readIntent->sentAt, intent.sentAt);
    // The service's list item of that prediction matches; another input or model does not.
    QJsonObject listed{{QStringLiteral("model"), QStringLiteral("google/lyria-2")},
                       {QStringLiteral("input"), intent.input}};
    EXPECT_TRUE(intent.matches(listed));
    listed.insert(QStringLiteral("input"),
                  QJsonObject{{QStringLiteral("prompt"), QStringLiteral("dark techno, 128 bpm")},
                              {QStringLiteral("seed"), 43}});
    EXPECT_FALSE(intent.matches(listed));

    entry.intent = QJsonObject();
    EXPECT_FALSE(RunJournal::Entry::fromJson(entry.toJson()).has_value());
}

} // namespace
