#include "accounts/AuthClient.h"
#include "core/LibrarySync.h"
#include "core/LibrarySyncController.h"
#include "core/SoundLibrary.h"
#include "core/SyncFiles.h"
#include "devserver/DevServer.h"
#include "platform/CurlHttpClient.h"
#include "platform/FileLock.h"
#include "platform/Pause.h"
#include "services/SupabaseStorageClient.h"
#include "support/AudioFixtures.h"
#include "support/MemoryAuthStorage.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace quorvel;

namespace {

const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("password");

using MemoryStorage = test::MemoryAuthStorage;

devserver::DevServerSettings quietSettings() {
    devserver::DevServerSettings settings;
    settings.quiet = true;
    return settings;
}

// One machine: a sound folder of its own, signed in to an account of the development server,
// with its own journal and a clock the test moves.
class Home {
public:
    Home(devserver::DevServer& server, const QString& account, QDateTime& clock,
         const QString& projectURL = {})
        : m_clock(clock) {
        auth =
            std::make_shared<AuthClient>(QUrl(server.rootURL()), server.settings().anonKey,
                                         AuthClientOptions{std::make_shared<MemoryStorage>(), {}});
        userId = auth->signInWithPassword(account, password).user.id;
        SupabaseStorageClient::Options options;
        options.projectURL = QUrl(projectURL.isEmpty() ? server.rootURL() : projectURL);
        options.anonKey = server.settings().anonKey;
        options.userId = userId;
        options.accessToken = [client = auth](bool renew, const std::stop_token& stop) {
            return client->accessToken(renew, stop);
        };
        options.uploadStateFolder = QFileInfo(journal()).path() + QStringLiteral("/uploads");
        // The server's stop waits for kept-alive connections; the test's do not stay open.
        options.http = std::make_shared<platform::CurlHttpClient>(
            platform::CurlHttpClient::Options{false, {}});
        store = std::make_shared<SupabaseStorageClient>(options);
        m_account = account;
    }

    QString folder() const { return m_folder.path(); }
    QString journal() const { return *LibrarySync::journalPathFor(folder(), userId); }
    SoundLibrary library() const {
        return SoundLibrary(folder(), [this] { return m_clock.toLocalTime(); });
    }

    std::unique_ptr<LibrarySync> makeSync(std::shared_ptr<RemoteLibraryStore> through = {}) {
        LibrarySync::Options options;
        options.folder = folder();
        options.userEmail = m_account;
        options.journalPath = journal();
        options.undoTime = std::chrono::seconds(30);
        options.clock = [this] { return m_clock; };
        return std::make_unique<LibrarySync>(options, through ? through : store);
    }

    LibrarySync::Summary sync(std::shared_ptr<RemoteLibraryStore> through = {}) {
        return makeSync(std::move(through))->runPass({}, [this](const LibrarySync::Progress& step) {
            order.insert(static_cast<int>(step.step) * 10000 + step.index, step.name);
            if (onStep)
                onStep(step);
        });
    }

    // A sound made here: a stem of `level` stored for the account.
    AudioFile make(const QString& prompt, float level, qint64 frames = 24000) {
        const QString stem = m_folder.filePath(QStringLiteral("stem.wav"));
        test::writeAudio(stem, test::AudioData::constant(48000, 2, frames, level));
        const auto record = library().saveSingleStemFile(QUrl::fromLocalFile(stem), prompt,
                                                         StemType::drums, m_account);
        QFile::remove(stem);
        EXPECT_TRUE(record);
        return *record;
    }

    QStringList sounds() const {
        QStringList names;
        for (const AudioFile& file :
             library().loadSavedFiles(m_account).value_or(QList<AudioFile>{}))
            names.append(file.fileName);
        names.sort();
        return names;
    }

    QByteArray bytes(const QString& name) const { return test::fileBytes(m_folder.filePath(name)); }

    std::shared_ptr<AuthClient> auth;
    std::shared_ptr<SupabaseStorageClient> store;
    QString userId;
    // The files a pass took up, by step and then by their place in it (two downloads at a
    // time may report in either order).
    QMap<int, QString> order;
    // Told of every file a pass takes up, on the pass's thread.
    std::function<void(const LibrarySync::Progress&)> onStep;

private:
    QTemporaryDir m_folder;
    QDateTime& m_clock;
    QString m_account;
};

class SyncTest : public ::testing::Test {
protected:
    SyncTest() {
        server.start();
        for (const QString& account : {email, QStringLiteral("cy@example.com")}) {
            const auto client = std::make_shared<AuthClient>(
                QUrl(server.rootURL()), server.settings().anonKey,
                AuthClientOptions{std::make_shared<MemoryStorage>(), {}});
            client->signUp(account, password);
        }
    }

    QStringList remoteNames(Home& home) {
        QStringList names;
        for (const RemoteObject& object : home.store->list({}))
            names.append(object.name);
        names.sort();
        return names;
    }

    devserver::DevServer server{quietSettings()};
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22), Qt::UTC);
};

TEST_F(SyncTest, ASoundMadeOnOneHomeAppearsOnTheOtherCardFirstWithEqualBytes) {
    Home a(server, email, clock);
    Home b(server, email, clock);
    const AudioFile made = a.make(QStringLiteral("dark techno, F#m, 128 bpm"), 0.25f);
    const QString sidecar = QFileInfo(SoundSidecar::pathFor(made.url.toLocalFile())).fileName();

    const LibrarySync::Summary up = a.sync();
    EXPECT_EQ(up.outcome, u"synced");
    EXPECT_EQ(up.uploaded, 2);
    const LibrarySync::Summary down = b.sync();
    EXPECT_EQ(down.downloaded, 2);
    EXPECT_EQ(b.order.values(), (QStringList{sidecar, made.fileName}));
    EXPECT_EQ(b.sounds(), QStringList{made.fileName});
    EXPECT_EQ(b.bytes(made.fileName), a.bytes(made.fileName));
    EXPECT_EQ(b.bytes(sidecar), a.bytes(sidecar));

    // Nothing is sent or fetched again once both sides hold it.
    const qint64 received = server.storage().objects().bytesReceived();
    for (Home* home : {&a, &b}) {
        const LibrarySync::Summary again = home->sync();
        EXPECT_EQ(again.uploaded + again.downloaded + again.waiting, 0);
        EXPECT_EQ(LibrarySync::statusText(again.outcome, again.waiting), u"Synced");
    }
    EXPECT_EQ(server.storage().objects().bytesReceived(), received);

    // Another user sees none of it.
    Home c(server, QStringLiteral("cy@example.com"), clock);
    EXPECT_EQ(c.sync().downloaded, 0);
    EXPECT_TRUE(remoteNames(c).isEmpty());
}

TEST_F(SyncTest, ADeleteReachesTheOtherHomesTrashOnlyOnceTheUndoTimeIsOver) {
    Home a(server, email, clock);
    Home b(server, email, clock);
    const AudioFile made = a.make(QStringLiteral("lofi, 90 bpm"), 0.5f);
    a.sync();
    b.sync();
    const AudioFile onB = b.library().loadSavedFiles(email)->first();

    // Deleted and put back within the undo time: nothing changes remotely.
    auto trashed = b.library().trashAudioFile(onB);
    ASSERT_TRUE(trashed);
    EXPECT_EQ(b.sync().waiting, 2);
    clock = clock.addSecs(10);
    ASSERT_TRUE(b.library().restoreAudioFile(*trashed));
    clock = clock.addSecs(60);
    EXPECT_EQ(b.sync().removedRemotely, 0);
    EXPECT_EQ(remoteNames(a).size(), 2);

    // Deleted for good: the remote copy goes after the undo time, then A's copy is trashed.
    ASSERT_TRUE(b.library().trashAudioFile(onB));
    EXPECT_EQ(b.sync().removedRemotely, 0);
    clock = clock.addSecs(29);
    EXPECT_EQ(b.sync().removedRemotely, 0);
    clock = clock.addSecs(1);
    EXPECT_EQ(b.sync().removedRemotely, 2);
    EXPECT_TRUE(remoteNames(a).isEmpty());
    EXPECT_EQ(a.sync().trashedHere, 1);
    EXPECT_TRUE(a.sounds().isEmpty());
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash/files");
    EXPECT_FALSE(
        QDir(trash).entryList({QFileInfo(made.fileName).completeBaseName() + u'*'}).isEmpty());
}

TEST_F(SyncTest, SoundsMadeOfflineWaitAndGoOutOnTheNextPass) {
    Home a(server, email, clock);
    Home b(server, email, clock);
    // A store nobody answers at: the port of a server that has stopped.
    devserver::DevServer gone(quietSettings());
    gone.start();
    const QString deadURL = gone.rootURL();
    gone.stop();
    Home offline(server, email, clock, deadURL);

    a.make(QStringLiteral("dub techno, 120 bpm"), 0.2f);
    clock = clock.addSecs(1);
    a.make(QStringLiteral("ambient, 75 bpm"), 0.3f);
    const LibrarySync::Summary cut = a.sync(offline.store);
    EXPECT_EQ(cut.outcome, u"offline");
    EXPECT_EQ(cut.waiting, 4);
    EXPECT_EQ(LibrarySync::statusText(cut.outcome, cut.waiting), u"Offline — 4 waiting");

    EXPECT_EQ(a.sync().uploaded, 4);
    b.sync();
    EXPECT_EQ(b.sounds(), a.sounds());
    EXPECT_EQ(b.sounds().size(), 2);
    // The second home lists them in the order they were stored in, newest first, although
    // the newest arrived first.
    QStringList newestFirst;
    const auto listed = b.library().loadSavedFiles(email);
    for (const AudioFile& file : *listed)
        newestFirst.append(file.fileName);
    EXPECT_TRUE(newestFirst.first().startsWith(u"ambient")) << newestFirst.join(u' ').toStdString();
}

TEST_F(SyncTest, TwoDifferentSoundsUnderOneNameAreBothKeptOnBothHomes) {
    Home a(server, email, clock);
    Home b(server, email, clock);
    // The same prompt stored in the same second on two machines: one name, two sounds.
    const AudioFile onA = a.make(QStringLiteral("techno, 128 bpm"), 0.1f);
    const AudioFile onB = b.make(QStringLiteral("techno, 128 bpm"), 0.9f);
    ASSERT_EQ(onA.fileName, onB.fileName);
    const QByteArray bBytes = b.bytes(onB.fileName);
    a.sync();
    const LibrarySync::Summary merged = b.sync();
    EXPECT_EQ(merged.renamed, 1);
    a.sync();
    const QString renamed = QFileInfo(onB.fileName).completeBaseName() + QStringLiteral("-2.wav");
    EXPECT_EQ(a.sounds(), (QStringList{renamed, onA.fileName}));
    EXPECT_EQ(b.sounds(), a.sounds());
    EXPECT_EQ(a.bytes(renamed), bBytes);
    EXPECT_EQ(b.bytes(onA.fileName), a.bytes(onA.fileName));
}

// A crash right after any step of a pass leaves the journal as it was before the step. The
// next pass must recognise what the step did: no sound lost, none stored twice.
TEST_F(SyncTest, APassAfterACrashAtAnyStepNeitherLosesNorDuplicatesASound) {
    Home a(server, email, clock);
    Home b(server, email, clock);
    struct Step {
        const char* name;
        std::function<void()> before;
        Home* home;
    };
    AudioFile made;
    const std::vector<Step> steps = {
        {"upload", [&] { made = a.make(QStringLiteral("house, 124 bpm"), 0.4f); }, &a},
        {"download", [] {}, &b},
        {"remote removal",
         [&] {
             b.library().trashAudioFile(b.library().loadSavedFiles(email)->first());
             b.sync();
             clock = clock.addSecs(31);
         },
         &b},
        {"trash here", [] {}, &a},
    };
    for (const Step& step : steps) {
        step.before();
        const QByteArray journal = test::fileBytes(step.home->journal());
        step.home->sync();
        const QStringList remote = remoteNames(*step.home);
        const QStringList here = step.home->sounds();
        const qint64 received = server.storage().objects().bytesReceived();
        test::writeBytes(step.home->journal(), journal); // the crash: the step is not recorded
        const LibrarySync::Summary again = step.home->sync();
        EXPECT_EQ(again.outcome, u"synced") << step.name;
        EXPECT_EQ(remoteNames(*step.home), remote) << step.name;
        EXPECT_EQ(step.home->sounds(), here) << step.name;
        EXPECT_EQ(again.uploaded + again.downloaded, 0) << step.name;
        EXPECT_EQ(server.storage().objects().bytesReceived(), received) << step.name;
    }
    EXPECT_TRUE(a.sounds().isEmpty());
    EXPECT_TRUE(b.sounds().isEmpty());
}

TEST_F(SyncTest, ABucketThatRefusesTheUserStopsSyncAndTouchesNothing) {
    Home a(server, email, clock);
    a.make(QStringLiteral("jungle, 170 bpm"), 0.3f);
    server.storage().setDenyAll(true);
    const LibrarySync::Summary refused = a.sync();
    server.storage().setDenyAll(false);
    EXPECT_EQ(refused.outcome, u"refused");
    EXPECT_EQ(LibrarySync::statusText(refused.outcome, refused.waiting),
              u"Sync is off: the bucket refuses access (policy?)");
    EXPECT_EQ(a.sounds().size(), 1);
    // The session is left alone: the user is still signed in.
    EXPECT_TRUE(a.auth->storedSession());
}

// The window and the companion share the journal: while one runs a pass, the other's does
// nothing and says so.
TEST_F(SyncTest, APassWhileAnotherProgramsRunsLeavesTheWorkToIt) {
    Home a(server, email, clock);
    a.make(QStringLiteral("trance, 138 bpm"), 0.3f);
    QDir().mkpath(QFileInfo(a.journal()).path());
    const int held =
        platform::tryLockFile(QFileInfo(a.journal()).path() + QStringLiteral("/pass.lock"));
    ASSERT_GE(held, 0);
    const LibrarySync::Summary busy = a.sync();
    ::close(held);
    EXPECT_EQ(busy.outcome, u"busy");
    EXPECT_EQ(busy.waiting, 2);
    EXPECT_TRUE(remoteNames(a).isEmpty());
    EXPECT_EQ(a.sync().uploaded, 2);
}

// The window's controller: a pass at start whose end the header reads as "Synced", and the
// computer's switch, kept between runs, under which nothing is sent.
TEST_F(SyncTest, TheWindowsControllerSyncsAtStartAndItsSwitchStopsIt) {
    Home a(server, email, clock);
    a.make(QStringLiteral("garage, 132 bpm"), 0.3f);
    const QString settings = a.folder() + QStringLiteral("/defaults.json");
    auto passOf = [](LibrarySyncController& controller) {
        QEventLoop loop;
        std::optional<LibrarySync::Summary> summary;
        QObject::connect(&controller, &LibrarySyncController::passFinished, &loop,
                         [&](const LibrarySync::Summary& finished) {
                             summary = finished;
                             loop.quit();
                         });
        loop.exec();
        return *summary;
    };
    {
        LibrarySyncController controller(a.makeSync(), LibrarySyncSwitch(settings),
                                         std::chrono::hours(1));
        // What waits is counted on a worker, before the first pass.
        EXPECT_TRUE(controller.statusText().isEmpty());
        QEventLoop counted;
        QObject::connect(&controller, &LibrarySyncController::statusTextChanged, &counted,
                         &QEventLoop::quit);
        counted.exec();
        EXPECT_EQ(controller.statusText(), u"Not synced yet — 2 waiting");
        EXPECT_EQ(passOf(controller).uploaded, 2);
        EXPECT_EQ(controller.statusText(), u"Synced");
        controller.setOn(false);
        EXPECT_EQ(controller.statusText(), u"Sync is off on this computer");
    }
    a.make(QStringLiteral("grime, 140 bpm"), 0.6f);
    const qint64 received = server.storage().objects().bytesReceived();
    LibrarySyncController off(a.makeSync(), LibrarySyncSwitch(settings), std::chrono::hours(1));
    EXPECT_FALSE(off.isOn());
    EXPECT_EQ(off.statusText(), u"Sync is off on this computer");
    off.syncNow();
    EXPECT_FALSE(off.isRunning());
    EXPECT_EQ(server.storage().objects().bytesReceived(), received);
    off.setOn(true);
    EXPECT_EQ(passOf(off).uploaded, 2);
}

} // namespace

namespace {

// A sound only in the store is a card here as soon as its sidecar has come, before its audio;
// the audio follows in the same pass. A delete of such a card is a delete of the sound: its
// audio never comes, and its remote copy goes once the undo time is over.
TEST_F(SyncTest, ASoundOnlyInTheStoreIsACardBeforeItsAudioComes) {
    Home a(server, email, clock);
    Home b(server, email, clock);
    const AudioFile made = a.make(QStringLiteral("minimal, 125 bpm"), 0.3f);
    a.sync();

    std::optional<AudioFile> seen;
    b.onStep = [&](const LibrarySync::Progress& step) {
        if (step.name == made.fileName) // the audio is about to come; its sidecar is here
            seen = b.library().loadSavedFiles(email)->value(0);
    };
    EXPECT_EQ(b.sync().downloaded, 2);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->remoteOnly);
    EXPECT_EQ(seen->fileName, made.fileName);
    EXPECT_EQ(seen->prompt, made.prompt);
    const auto listed = b.library().loadSavedFiles(email);
    ASSERT_EQ(listed->size(), 1);
    EXPECT_FALSE(listed->first().remoteOnly);
    EXPECT_EQ(b.bytes(made.fileName), a.bytes(made.fileName));
    EXPECT_FALSE(QFileInfo::exists(syncfiles::remoteMarkPath(listed->first().url.toLocalFile())));

    // A second sound, whose audio a stopped pass did not bring: its card is listed, deleted
    // here, and then neither fetched nor kept remotely.
    clock = clock.addSecs(5);
    const AudioFile second = a.make(QStringLiteral("dub, 118 bpm"), 0.4f);
    a.sync();
    std::stop_source stop;
    b.onStep = [&](const LibrarySync::Progress& step) {
        if (step.name == second.fileName)
            stop.request_stop();
    };
    EXPECT_THROW(b.makeSync()->runPass(stop.get_token(), [&](const auto& step) { b.onStep(step); }),
                 platform::Cancelled);
    b.onStep = {};
    const AudioFile card = b.library().loadSavedFiles(email)->first();
    ASSERT_TRUE(card.remoteOnly);
    ASSERT_TRUE(b.library().trashAudioFile(card));
    EXPECT_EQ(b.sync().downloaded, 0);
    clock = clock.addSecs(30);
    EXPECT_EQ(b.sync().removedRemotely, 2);
    EXPECT_FALSE(QFileInfo::exists(b.folder() + u'/' + second.fileName));
    EXPECT_EQ(a.sync().trashedHere, 1);
    EXPECT_EQ(a.sounds(), QStringList{made.fileName});
}

// A download cut mid-way keeps what arrived; the next pass asks for the rest with Range
// (counted in the bytes the store serves), unless the object has been replaced since, when
// it comes again whole.
TEST_F(SyncTest, ADownloadCutMidWayGoesOnWithRangeFromWhatArrived) {
    struct Case {
        const char* name;
        bool replacedMeanwhile;
    };
    for (const Case& test : {Case{"unchanged", false}, Case{"replaced", true}}) {
        // An account of its own: no other sound of the store comes down beside it.
        const QString account = QString::fromLatin1(test.name) + QStringLiteral("@example.com");
        AuthClient(QUrl(server.rootURL()), server.settings().anonKey,
                   AuthClientOptions{std::make_shared<MemoryStorage>(), {}})
            .signUp(account, password);
        Home a(server, account, clock);
        Home b(server, account, clock);
        const AudioFile made =
            a.make(QStringLiteral("drone %1, 60 bpm").arg(QString::fromLatin1(test.name)), 0.2f,
                   48000 * 10);
        a.sync();
        const qint64 cut = 1024 * 1024;
        server.storage().cutNextDownloadAfter(cut);
        EXPECT_EQ(b.sync().outcome, u"offline") << test.name;
        const QString target = b.folder() + u'/' + made.fileName;
        EXPECT_EQ(QFileInfo(RemoteLibraryStore::partialPathOf(target)).size(), cut) << test.name;
        EXPECT_TRUE(b.library().loadSavedFiles(account)->first().remoteOnly) << test.name;

        if (test.replacedMeanwhile) {
            test::writeAudio(made.url.toLocalFile(),
                             test::AudioData::constant(48000, 2, 48000 * 10, 0.7f));
            a.sync();
        }
        const qint64 served = server.storage().bytesServed();
        EXPECT_EQ(b.sync().outcome, u"synced") << test.name;
        const qint64 size = QFileInfo(made.url.toLocalFile()).size();
        EXPECT_EQ(server.storage().bytesServed() - served,
                  test.replacedMeanwhile ? size : size - cut)
            << test.name;
        EXPECT_EQ(b.bytes(made.fileName), a.bytes(made.fileName)) << test.name;
        EXPECT_FALSE(QFileInfo::exists(RemoteLibraryStore::partialPathOf(target))) << test.name;
    }
}

std::mutex waitsMutex;
std::vector<std::chrono::milliseconds> waits;

void recordWait(std::chrono::milliseconds duration) {
    const std::lock_guard lock(waitsMutex);
    waits.push_back(duration);
}

// A busy or failing store (429, 5xx) is asked again within the pass after the wait it asks
// for, else after a doubling one; one that stays so leaves the rest for the next pass.
TEST_F(SyncTest, ABusyStoreIsAskedAgainAfterAPauseThenLeftForTheNextPass) {
    struct Case {
        const char* name;
        int failures;
        int status;
        std::optional<int> retryAfter;
        QString outcome;
    };
    const std::vector<Case> cases = {
        {"503 with Retry-After", 2, 503, 2, QStringLiteral("synced")},
        {"429 without", 2, 429, std::nullopt, QStringLiteral("synced")},
        {"500 that stays", 4, 500, std::nullopt, QStringLiteral("unavailable")},
    };
    platform::setPauseWaiter(recordWait);
    int made = 0;
    for (const Case& test : cases) {
        Home a(server, email, clock);
        a.make(QStringLiteral("acid %1, 130 bpm").arg(++made), 0.3f);
        waits.clear();
        server.storage().failNext(test.failures, test.status, test.retryAfter);
        const LibrarySync::Summary summary = a.sync();
        EXPECT_EQ(summary.outcome, test.outcome) << test.name;
        EXPECT_EQ(summary.retried, std::min(test.failures, 3)) << test.name;
        ASSERT_EQ(waits.size(), static_cast<std::size_t>(summary.retried)) << test.name;
        if (test.retryAfter)
            EXPECT_EQ(waits.front(), std::chrono::seconds(*test.retryAfter)) << test.name;
        else
            EXPECT_EQ(waits.at(1), 2 * waits.at(0)) << test.name;
        if (test.outcome == u"unavailable") {
            EXPECT_EQ(LibrarySync::statusText(summary.outcome, summary.waiting),
                      u"Storage busy — 2 waiting");
            EXPECT_EQ(a.sync().uploaded, 2) << test.name; // the next pass sends it
        } else {
            EXPECT_EQ(summary.uploaded, 2) << test.name;
        }
    }
    platform::setPauseWaiter(nullptr);
}

// A crash between the two renames of a name clash (the sound here moving aside with a
// suffix) leaves its audio and sidecar under two names; the journal recorded the rename
// before it began, and the next pass finishes it: both sounds, once each, on both homes.
TEST_F(SyncTest, ACrashAmidTheRenamesOfANameClashLosesAndDuplicatesNothing) {
    struct Crash {};
    const QStringList points = {QStringLiteral("renames recorded"), QStringLiteral("renamed .wav"),
                                QStringLiteral("renamed .json")};
    int round = 0;
    for (const QString& point : points) {
        Home a(server, email, clock);
        Home b(server, email, clock);
        const QString prompt = QStringLiteral("techno %1, 128 bpm").arg(++round);
        const AudioFile onA = a.make(prompt, 0.1f);
        const AudioFile onB = b.make(prompt, 0.9f);
        ASSERT_EQ(onA.fileName, onB.fileName);
        const QByteArray bBytes = b.bytes(onB.fileName);
        a.sync();
        LibrarySync::Options options;
        options.folder = b.folder();
        options.userEmail = email;
        options.journalPath = b.journal();
        options.clock = [this] { return clock; };
        // "renamed .wav": right after the file of that extension was renamed.
        options.checkpoint = [&point](const QString& at) {
            const bool rename = point.startsWith(u"renamed ");
            if (at == point || (rename && at.startsWith(u"renamed ") && at.endsWith(point.mid(8))))
                throw Crash();
        };
        EXPECT_THROW(LibrarySync(options, b.store).runPass({}), Crash) << point.toStdString();

        EXPECT_EQ(b.sync().outcome, u"synced") << point.toStdString();
        a.sync();
        const QString base = QFileInfo(onB.fileName).completeBaseName();
        const QString renamed = base + QStringLiteral("-2.wav");
        auto ofRound = [&base](QStringList names) {
            names.removeIf([&base](const QString& name) { return !name.startsWith(base); });
            return names;
        };
        EXPECT_EQ(ofRound(b.sounds()), (QStringList{renamed, onA.fileName})) << point.toStdString();
        EXPECT_EQ(a.sounds(), b.sounds()) << point.toStdString();
        EXPECT_EQ(b.bytes(renamed), bBytes) << point.toStdString();
        EXPECT_EQ(a.bytes(renamed), bBytes) << point.toStdString();
        EXPECT_EQ(ofRound(remoteNames(a)).size(), 4) << point.toStdString();
        EXPECT_TRUE(test::fileBytes(b.journal()).contains("\"files\"")) << point.toStdString();
        EXPECT_FALSE(test::fileBytes(b.journal()).contains("\"renames\"")) << point.toStdString();
    }
}

// The state of resumable uploads that will never go on is cleared: that of uploads begun
// longer ago than the store keeps them at the start of every pass, and every other once a
// pass has sent all there was; an upload a pass could not finish keeps its state.
TEST_F(SyncTest, AbandonedUploadStateIsCleared) {
    Home a(server, email, clock);
    a.make(QStringLiteral("breaks, 172 bpm"), 0.3f);
    const QString states = QFileInfo(a.journal()).path() + QStringLiteral("/uploads");
    QDir().mkpath(states);
    auto plant = [&](const QString& name, qint64 ageSeconds) {
        const QString path = states + u'/' + name;
        test::writeBytes(path, "http://127.0.0.1:1/storage/v1/upload/resumable/gone");
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
    };
    plant(QStringLiteral("expired.upload"), 25 * 3600);
    plant(QStringLiteral("recent.upload"), 60);
    server.storage().failNext(4, 503);
    platform::setPauseWaiter([](std::chrono::milliseconds) {});
    EXPECT_EQ(a.sync().outcome, u"unavailable");
    platform::setPauseWaiter(nullptr);
    EXPECT_EQ(QDir(states).entryList(QDir::Files), QStringList{QStringLiteral("recent.upload")});
    EXPECT_EQ(a.sync().uploaded, 2);
    EXPECT_TRUE(QDir(states).entryList(QDir::Files).isEmpty());
}

} // namespace
