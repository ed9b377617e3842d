#include "accounts/AuthClient.h"
#include "core/LibrarySync.h"
#include "core/LibrarySyncController.h"
#include "core/SoundLibrary.h"
#include "devserver/DevServer.h"
#include "platform/CurlHttpClient.h"
#include "platform/FileLock.h"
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
        });
    }

    // A sound made here: a stem of `level` stored for the account.
    AudioFile make(const QString& prompt, float level) {
        const QString stem = m_folder.filePath(QStringLiteral("stem.wav"));
        test::writeAudio(stem, test::AudioData::constant(48000, 2, 24000, level));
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
