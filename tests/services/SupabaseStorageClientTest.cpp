#include "services/SupabaseStorageClient.h"
#include "accounts/AuthClient.h"
#include "core/LibrarySync.h"
#include "fakes/FakeAuthServer.h"
#include "fakes/FakeStorageServer.h"
#include "platform/CurlHttpClient.h"
#include "support/LoopbackServer.h"
#include "support/MemoryAuthStorage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace quorvel;

namespace {

const QString anonKey = QStringLiteral("storage-test-anon-key");

using MemoryStorage = test::MemoryAuthStorage;

// Auth and Storage stand-ins on one loopback server, as the hosted project has them.
class StorageTest : public ::testing::Test {
protected:
    fakes::FakeAuthServer auth{{anonKey, false, std::chrono::seconds(3600), {}, 1000}};
    QString projectURL = auth.start();
    fakes::FakeStorageServer storage{
        {anonKey,
         [this](const QString& token) { return auth.userOfAccessToken(token); },
         {},
         {QStringLiteral("quorvel-library")}}};
    QString storageURL = storage.start();
    QTemporaryDir work;

    // The client is shared because the token callback of each store made by storeOf() keeps a
    // reference too; a store may therefore outlive the Account it was made from.
    struct Account {
        std::shared_ptr<AuthClient> client;
        QString userId;
    };

    // A signed-in user of the auth stand-in.
    Account signedIn(const QString& email) {
        // The user must exist before signing in. Each call creates its own MemoryStorage, so two
        // accounts in one test never share a session.
        auth.addUser(email, QStringLiteral("password"));
        auto client = std::make_shared<AuthClient>(
            QUrl(projectURL), anonKey, AuthClientOptions{std::make_shared<MemoryStorage>(), {}});
        const AuthSession session = client->signInWithPassword(email, QStringLiteral("password"));
        return {client, session.user.id};
    }

    // The user's store; the Storage stand-in serves on a port of its own, so the client's
    // project URL is the storage server's root (the auth client keeps the auth server's).
    std::unique_ptr<SupabaseStorageClient> storeOf(const Account& account,
                                                   const QString& state = {}) {
        SupabaseStorageClient::Options options;
        options.projectURL = QUrl(storageURL);
        options.anonKey = anonKey;
        options.userId = account.userId;
        // The callback passes the renew flag straight to the auth client, which is how a store
        // gets a new token in the middle of an upload.
        options.accessToken = [client = account.client](bool renew, const std::stop_token& stop) {
            return client->accessToken(renew, stop);
        };
        // Without an explicit folder, all stores of a test share one state folder. A second store
        // made for the same account thus starts with whatever the first one left there, as a
        // restarted program would.
        options.uploadStateFolder =
            state.isEmpty() ? work.filePath(QStringLiteral("state")) : state;
        return std::make_unique<SupabaseStorageClient>(options);
    }

    // Writes exactly `size` pseudo-random bytes. The generator is seeded with the size, so the
    // same size gives the same content on each run.
    QString fileOf(const QString& name, qint64 size) {
        const QString path = work.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        std::mt19937 random(static_cast<unsigned>(size));
        QByteArray block(1 << 16, '\0');
        // Whole 64 KiB blocks are written and the last one is cut to fit: for 300,000 bytes, four
        // blocks make 262,144 and the fifth write takes the remaining 37,856.
        for (qint64 written = 0; written < size; written += block.size()) {
            for (char& byte : block)
                byte = static_cast<char>(random());
            file.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
        return path;
    }

    // A file that cannot be opened reads as empty, so comparing it with a non-empty fixture fails.
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(StorageTest, AFileGoesUpIsListedComesBackWholeOrInRangesAndIsRemoved) {
    const Account ada = signedIn(QStringLiteral("ada@example.com"));
    const auto store = storeOf(ada);
    const QString local = fileOf(QStringLiteral("beat.wav"), 300'000);
    store->upload(QStringLiteral("beat.wav"), local, {});

    const QList<RemoteObject> listed = store->list({});
    // ASSERT rather than EXPECT: the lines below index the list, which must not happen when it is
    // empty.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, u"beat.wav");
    EXPECT_EQ(listed[0].size, 300'000);
    // The store's tag of a single upload is the MD5 of the bytes, quotes removed.
    EXPECT_EQ(listed[0].eTag,
              QString::fromLatin1(
                  QCryptographicHash::hash(bytesOf(local), QCryptographicHash::Md5).toHex()));

    const QString back = work.filePath(QStringLiteral("back.wav"));
    store->download(QStringLiteral("beat.wav"), back, {});
    EXPECT_EQ(bytesOf(back), bytesOf(local));

    // The stand-in serves ranges of the object, as the hosted store does.
    platform::HttpRequest range;
    range.url = QUrl(storageURL +
                     QStringLiteral("/storage/v1/object/authenticated/"
                                    "quorvel-library/") +
                     ada.userId + QStringLiteral("/beat.wav"));
    range.headers = {{"apikey", anonKey.toUtf8()},
                     {"Authorization", "Bearer " + ada.client->accessToken(false).toUtf8()},
                     {"Range", "bytes=1000-1999"}};
    // Both ends of an HTTP range are inclusive, so 1000-1999 is 1,000 bytes, the same as mid(1000,
    // 1000). Status 206 tells a partial answer from the whole object sent with 200.
    const platform::HttpResponse part = platform::CurlHttpClient::shared()->send(range);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, bytesOf(local).mid(1000, 1000));

    store->remove({QStringLiteral("beat.wav")}, {});
    EXPECT_TRUE(store->list({}).isEmpty());
    EXPECT_THROW(store->download(QStringLiteral("beat.wav"), back, {}), RemoteObjectMissing);
    // The earlier download stays as it was: a failed one never touches the target.
    EXPECT_EQ(bytesOf(back), bytesOf(local));
}

TEST_F(StorageTest, AResumableUploadCutOffGoesOnFromTheStoresOffset) {
    const Account ada = signedIn(QStringLiteral("ada@example.com"));
    // The file has to be longer than two chunks, or nothing would be left to send after the stop.
    constexpr qint64 size = 30LL * 1000 * 1000;
    const QString local = fileOf(QStringLiteral("long.wav"), size);
    {
        // The first try stops once two chunks are in, as a crash would.
        std::stop_source stop;
        int chunks = 0;
        EXPECT_THROW(storeOf(ada)->upload(QStringLiteral("long.wav"), local, stop.get_token(),
                                          [&](qint64 done, qint64) {
                                              // Reports of zero bytes are not counted, so the stop
                                              // comes with the second report of real progress. It
                                              // is requested inside the callback, before a third
                                              // chunk goes out, which is why the byte count below
                                              // can be exact.
                                              if (done > 0 && ++chunks == 2)
                                                  stop.request_stop();
                                          }),
                     platform::Cancelled);
    }
    EXPECT_EQ(storage.objects().bytesReceived(), 2 * ResumableUpload::chunkSize);
    // An unfinished upload is not an object yet: the listing must not show it.
    EXPECT_TRUE(storeOf(ada)->list({}).isEmpty());

    // A new client (a new run) asks the store where the upload stands and sends the rest.
    qint64 firstReported = -1;
    // The sentinel is -1 because 0 is a possible report: an upload that started over would report
    // 0 or its first chunk, and the check below would catch it.
    storeOf(ada)->upload(QStringLiteral("long.wav"), local, {}, [&](qint64 done, qint64) {
        if (firstReported < 0)
            firstReported = done;
    });
    EXPECT_EQ(firstReported, 2 * ResumableUpload::chunkSize);
    // The count runs on across both tries, so a total equal to the file size means that no byte
    // was sent twice. Starting over would give the size plus two chunks.
    EXPECT_EQ(storage.objects().bytesReceived(), size);
    const QString back = work.filePath(QStringLiteral("long-back.wav"));
    storeOf(ada)->download(QStringLiteral("long.wav"), back, {});
    EXPECT_EQ(bytesOf(back), bytesOf(local));
}

TEST_F(StorageTest, ATokenThatExpiresMidUploadIsRenewedAndTheUploadGoesOn) {
    const Account ada = signedIn(QStringLiteral("ada@example.com"));
    // Kept from before the upload, to show afterwards that the session holds a different token.
    const QString before = ada.client->storedSession()->accessToken;
    const QString local = fileOf(QStringLiteral("long.wav"), 13LL * 1024 * 1024);
    // The tokens are expired once the first chunk is in. The file is longer than one chunk, so the
    // rest can go through only after the client has fetched a new token.
    storeOf(ada)->upload(QStringLiteral("long.wav"), local, {}, [&](qint64 done, qint64) {
        if (done == ResumableUpload::chunkSize)
            storage.expireTokensSeen();
    });
    // An exact total shows that the renewal neither restarted the upload nor repeated a chunk that
    // had already arrived.
    EXPECT_EQ(storage.objects().bytesReceived(), QFileInfo(local).size());
    EXPECT_NE(ada.client->storedSession()->accessToken, before);
}

TEST_F(StorageTest, AUserReachesNoOtherUsersObjectsAndNoNameLeavesTheFolder) {
    const Account ada = signedIn(QStringLiteral("ada@example.com"));
    const Account cy = signedIn(QStringLiteral("cy@example.com"));
    storeOf(ada)->upload(QStringLiteral("beat.wav"), fileOf(QStringLiteral("beat.wav"), 1000), {});
    const auto cyStore = storeOf(cy);
    EXPECT_TRUE(cyStore->list({}).isEmpty());
    EXPECT_THROW(
        cyStore->download(QStringLiteral("beat.wav"), work.filePath(QStringLiteral("x")), {}),
        RemoteObjectMissing);

    // Cy's token on Ada's folder, by hand: the listing hides it, the object is not found,
    // writing there is refused.
    auto raw = [&](QByteArray method, const QString& path, QByteArray body) {
        // A store works in the folder of its own userId, so it cannot be made to ask for Ada's
        // objects. These requests are put together directly to pair Cy's token with Ada's path.
        platform::HttpRequest request;
        request.method = std::move(method);
        request.url = QUrl(storageURL + QStringLiteral("/storage/v1/") + path);
        request.headers = {{"apikey", anonKey.toUtf8()},
                           {"Authorization", "Bearer " + cy.client->accessToken(false).toUtf8()},
                           {"Content-Type", "application/json"}};
        request.body = std::move(body);
        return platform::CurlHttpClient::shared()->send(request);
    };
    const QString adaObject = ada.userId + QStringLiteral("/beat.wav");
    EXPECT_EQ(raw("POST", QStringLiteral("object/list/quorvel-library"),
                  "{\"prefix\":\"" + ada.userId.toUtf8() + "/\",\"limit\":100,\"offset\":0}")
                  .body,
              "[]");
    EXPECT_EQ(StorageExchange::effectiveStatus(raw(
                  "GET", QStringLiteral("object/authenticated/quorvel-library/") + adaObject, {})),
              404);
    EXPECT_EQ(StorageExchange::effectiveStatus(
                  raw("POST", QStringLiteral("object/quorvel-library/") + adaObject, "x")),
              403);
    // The answer to the deletion is not looked at; what counts is that Ada's own store still lists
    // her file.
    raw("DELETE", QStringLiteral("object/quorvel-library"),
        "{\"prefixes\":[\"" + adaObject.toUtf8() + "\"]}");
    EXPECT_EQ(storeOf(ada)->list({}).size(), 1);

    // Names that would leave the user's folder, or name a hidden or foreign file, are refused
    // before anything is sent.
    const QString local = fileOf(QStringLiteral("some.wav"), 10);
    // The names cover both kinds of path separator, a leading dot, a control character and an
    // empty name. In x.sh only the extension differs from an accepted name.
    for (const QString& name :
         {QStringLiteral("../x.wav"), QStringLiteral("a/b.wav"), QStringLiteral("..\\x.wav"),
          QStringLiteral(".hidden.wav"), QStringLiteral("x.sh"), QStringLiteral("line\nbreak.wav"),
          QString()}) {
        EXPECT_THROW(cyStore->upload(name, local, {}), platform::Failure) << name.toStdString();
    }
    // A name that only looks like an escape is one file of the user's folder.
    cyStore->upload(QStringLiteral("%2e%2e%2fx.wav"), local, {});
    // Exactly one entry also shows that none of the refused names above left an object behind. The
    // name must come back with its percent signs intact; decoded once too often it would read
    // "../x.wav".
    ASSERT_EQ(cyStore->list({}).size(), 1);
    EXPECT_EQ(cyStore->list({})[0].name, u"%2e%2e%2fx.wav");
}

TEST_F(StorageTest, ABucketThatLetsNobodyInIsRefusedAccessNotAFailureToRetry) {
    const Account ada = signedIn(QStringLiteral("ada@example.com"));
    // A plain try block is used because the description is checked as well as the type. An
    // exception of another type passes the handler and fails the test.
    storage.setDenyAll(true);
    try {
        storeOf(ada)->list({});
        FAIL() << "listed";
    } catch (const RemoteAccessRefused& refused) {
        EXPECT_TRUE(refused.description().contains(u"row-level security"))
            << refused.description().toStdString();
    }
}

// A store whose listing holds names that climb out of the folder, name other folders or
// hidden files, or carry control characters: none of them reaches the disk, and what is
// fetched lands inside the sound folder.
TEST(StorageNames, AHostileListingWritesNothingOutsideTheSoundFolder) {
    test::LoopbackServer store;
    const QString user = QStringLiteral("0b5e9a4c-1111-4222-8333-444455556666");
    // A folder is listed with a null id, a file with a string. The size of 4 matches the four
    // bytes of "RIFF" served for each object below.
    auto entry = [](const QString& name, bool file = true) {
        return QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("id"),
             file ? QJsonValue(QStringLiteral("id-") + name) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("updated_at"), QStringLiteral("2024-05-01T14:03:22.000Z")},
            {QStringLiteral("metadata"),
             QJsonObject{{QStringLiteral("size"), 4}, {QStringLiteral("eTag"), QString()}}}};
    };
    // Eight entries, of which only ok.wav may come through.
    const QJsonArray listing{
        entry(QStringLiteral("../escape.wav")),  entry(QStringLiteral("..\\escape.wav")),
        entry(QStringLiteral("other/b.wav")),    entry(QStringLiteral(".hidden.json")),
        entry(QStringLiteral("bell\u0007.wav")), entry(QStringLiteral("run.sh")),
        entry(QStringLiteral("folder"), false),  entry(QStringLiteral("ok.wav"))};
    store.reply(
        "POST", QStringLiteral("/storage/v1/object/list/quorvel-library"),
        test::LoopbackServer::json(200, QJsonDocument(listing).toJson(QJsonDocument::Compact)));
    // The wildcard answers for any object name, so a fetch of a bad name would succeed. Only the
    // client's own filtering can keep such a file off the disk.
    store.reply("GET", QStringLiteral("/storage/v1/object/authenticated/quorvel-library/*"),
                {200, "RIFF", "audio/wav"});

    QTemporaryDir home;
    // The sound folder lies two levels below the temporary one, so "../escape.wav" would land in
    // "library", which is checked below.
    const QString folder = home.filePath(QStringLiteral("library/Quorvel"));
    SupabaseStorageClient::Options options;
    options.projectURL = QUrl(store.url());
    options.anonKey = anonKey;
    options.userId = user;
    options.accessToken = [](bool, const std::stop_token&) { return QStringLiteral("token"); };
    // The loopback server's stop waits for kept-alive connections; these do not stay open.
    options.http =
        std::make_shared<platform::CurlHttpClient>(platform::CurlHttpClient::Options{false, {}});
    options.uploadStateFolder = home.filePath(QStringLiteral("state"));
    auto client = std::make_shared<SupabaseStorageClient>(options);
    const QList<RemoteObject> listed = client->list({});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, u"ok.wav");

    LibrarySync::Options sync;
    sync.folder = folder;
    sync.userEmail = QStringLiteral("ada@example.com");
    // The result is optional and empty for an unsuitable user id, as the last check shows; this id
    // is a plain UUID, so there is a path to take.
    sync.journalPath = *LibrarySync::journalPathFor(folder, user);
    EXPECT_EQ(LibrarySync(sync, client).runPass({}).downloaded, 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("ok.wav")});
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("library"))).entryList(QDir::Files), QStringList{});
    // Besides the POSTs for listings, the only path that may be requested is that of ok.wav. This
    // also catches a bad name that was fetched but not written.
    for (const test::RecordedRequest& request : store.requests())
        EXPECT_TRUE(request.method == "POST" ||
                    request.path.endsWith(user + QStringLiteral("/ok.wav")))
            << request.path.toStdString();
    // A user id that is no plain identifier names no folder at all.
    EXPECT_FALSE(LibrarySync::journalPathFor(folder, QStringLiteral("../../x")));
}

} // namespace
