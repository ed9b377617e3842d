#include "core/RunJournal.h"
#include "core/GenerationRun.h"
#include "core/RunRequest.h"

#include "core/AudioClients.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

RunJournal::Entry entryOf(const QString& runId) {
    RunJournal::Entry entry;
    entry.runId = runId;
    entry.started = QDateTime::currentDateTimeUtc();
    entry.request =
        RunRequest::compose(QStringLiteral("dark techno"), 128, std::nullopt,
                            {StemType::vocals, StemType::bass}, QStringLiteral("ada@example.com"));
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
    EXPECT_EQ(entry.request.userEmail, QStringLiteral("ada@example.com"));
    EXPECT_EQ(entry.request.stems, (QSet<StemType>{StemType::vocals, StemType::bass}));
    EXPECT_TRUE(journal.claimDeadRuns().empty()) << "a claimed entry is not claimed twice";

    claimed.front()->remove();
    live->remove();
    EXPECT_TRUE(journal.claimDeadRuns().empty());
    EXPECT_TRUE(QDir(journal.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A truncated entry may still name paid work: it is moved aside (never claimed again, never
// deleted), a second one beside the first.
// A queue's waiting runs are entries without a prediction; a resumer of runs in flight leaves
// them alone, and the queue takes them back in their order, with what they ask for.
TEST(RunJournalTest, WaitingEntriesAreClaimedApartAndInTheirOrder) {
    QTemporaryDir state;
    const RunJournal journal(state.filePath(QStringLiteral("Quorvel")));
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (const int index : {2, 1, 3}) {
        RunJournal::Entry entry = entryOf(QStringLiteral("waiting-%1").arg(index));
        entry.stage = RunJournal::Entry::Stage::waiting;
        entry.predictionId.clear();
        entry.started = start.addMSecs(index);
        entry.request.variationIndex = index;
        entry.request.variationCount = 3;
        entry.request.keepMix = index == 2;
        entry.request.seed = 100 + index;
        ASSERT_TRUE(journal.begin(entry)); // and let go at once, as a dead process does
    }
    ASSERT_TRUE(journal.begin(entryOf(QStringLiteral("in-flight"))));

    const auto inFlight = journal.claimDeadRuns(nullptr, RunJournal::Claim::inFlight);
    ASSERT_EQ(inFlight.size(), 1U);
    EXPECT_EQ(inFlight.front()->entry().runId, QStringLiteral("in-flight"));
    const auto waiting = journal.claimDeadRuns(nullptr, RunJournal::Claim::waiting);
    ASSERT_EQ(waiting.size(), 3U);
    for (int index = 1; index <= 3; ++index) {
        const RunJournal::Entry& entry = waiting[std::size_t(index - 1)]->entry();
        EXPECT_EQ(entry.runId, QStringLiteral("waiting-%1").arg(index));
        EXPECT_EQ(entry.stage, RunJournal::Entry::Stage::waiting);
        EXPECT_EQ(entry.request.variationIndex, index);
        EXPECT_EQ(entry.request.variationCount, 3);
        EXPECT_EQ(entry.request.keepMix, index == 2);
        EXPECT_EQ(entry.request.seed, 100 + index);
    }
    // Held by this process now: listed as live, and nobody else claims them.
    const auto listed = journal.list();
    ASSERT_EQ(listed.size(), 4);
    EXPECT_TRUE(std::all_of(listed.cbegin(), listed.cend(),
                            [](const RunJournal::Listed& run) { return run.live; }));
    EXPECT_TRUE(journal.claimDeadRuns(nullptr, RunJournal::Claim::waiting).empty());
}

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
    entry.request.key = MusicalKey::fromRawValue(QStringLiteral("F#m"));
    entry.request.loopReady = true;
    entry.request.negativePrompt = QStringLiteral("no vocals");
    entry.request.seed = RunRequest::maxSeed;

    const auto read = RunJournal::Entry::fromJson(entry.toJson());
    ASSERT_TRUE(read);
    const RunRequest& request = read->request;
    EXPECT_EQ(request.prompt, QStringLiteral("dark techno, 128 bpm"));
    EXPECT_EQ(request.description, QStringLiteral("dark techno"));
    EXPECT_EQ(request.bpm, 128);
    EXPECT_EQ(request.key, MusicalKey::fromRawValue(QStringLiteral("F#m")));
    EXPECT_EQ(request.negativePrompt, QStringLiteral("no vocals"));
    EXPECT_EQ(request.seed, RunRequest::maxSeed);
    EXPECT_TRUE(request.loopReady);
    EXPECT_EQ(request.stems, (QSet<StemType>{StemType::vocals, StemType::bass}));
    EXPECT_EQ(request.userEmail, QStringLiteral("ada@example.com"));

    RunJournal::Entry plain = entryOf(QStringLiteral("old"));
    const QByteArray json = plain.toJson();
    EXPECT_FALSE(json.contains("negative_prompt"));
    EXPECT_FALSE(json.contains("seed"));
    const auto old = RunJournal::Entry::fromJson(json);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->request.negativePrompt.isEmpty());
    EXPECT_EQ(old->request.seed, std::nullopt);
}

// Entries as earlier versions wrote them still read: without a tempo, key or description of
// their own the prompt says the tempo and key; a stem this version does not know is left out,
// and values of the wrong type count as absent.
TEST(RunJournalTest, EntriesOfEarlierVersionsStillRead) {
    const QByteArray oldest =
        R"({"run_id":"r1","started":"2025-03-01T10:00:00.000Z","user_email":"ada@example.com",)"
        R"("prompt":"dark techno, F#m, 124 bpm","stems":["vocals","bass","kazoo"],)"
        R"("stage":"separating","prediction_id":"p-1","temporary_copy":"","stored":["vocals"],)"
        R"("pending_stem":"","pending_path":"","provenance":{}})";
    const auto entry = RunJournal::Entry::fromJson(oldest);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->stage, RunJournal::Entry::Stage::separating);
    EXPECT_EQ(entry->stored, QStringList{QStringLiteral("vocals")});
    const RunRequest& request = entry->request;
    EXPECT_EQ(request.prompt, QStringLiteral("dark techno, F#m, 124 bpm"));
    EXPECT_EQ(request.bpm, 124);
    EXPECT_EQ(request.key, MusicalKey::fromRawValue(QStringLiteral("F#m")));
    EXPECT_EQ(request.stems, (QSet<StemType>{StemType::vocals, StemType::bass}));
    EXPECT_EQ(request.userEmail, QStringLiteral("ada@example.com"));
    EXPECT_FALSE(request.loopReady);
    EXPECT_TRUE(request.description.isEmpty());

    // Written again, the entry keeps every key an earlier version reads.
    const QJsonObject rewritten = QJsonDocument::fromJson(entry->toJson()).object();
    for (const char* key :
         {"run_id", "started", "user_email", "prompt", "stems", "stage", "prediction_id",
          "temporary_copy", "stored", "pending_stem", "pending_path", "provenance", "bpm"})
        EXPECT_TRUE(rewritten.contains(QLatin1StringView(key))) << key;

    const auto odd = RunJournal::Entry::fromJson(
        R"({"run_id":"r2","stage":"generating","prediction_id":"p-2","prompt":"ambient pad",)"
        R"("user_email":7,"bpm":"fast","key":3,"seed":"x","loop":"yes"})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->request.userEmail, std::nullopt);
    EXPECT_EQ(odd->request.bpm, 0) << "no tempo anywhere asks for none";
    EXPECT_EQ(odd->request.key, std::nullopt);
    EXPECT_EQ(odd->request.seed, std::nullopt);
    EXPECT_FALSE(odd->request.loopReady);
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
