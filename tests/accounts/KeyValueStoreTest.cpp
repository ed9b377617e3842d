/*
 * Exercises the JSON-backed key-value store on a real file system, and the session storage that
 * sits on it and turns failed writes into exceptions. The store tests work in a temporary folder
 * that is empty at first, and often open a second handle on the same path, so that a result has to
 * travel through the file. The two storage tests at the end differ: one aims at a path that cannot
 * be created, the other writes to the user's standard location.
 */
#include "platform/KeyValueStore.h"
#include "accounts/UserDefaultsLocalStorage.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace quorvel;
using platform::KeyValueStore;

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The bits that matter: the owner's and everybody else's, not Qt's "user" mirror of them.
QFileDevice::Permissions unixBits(const QString& path) {
    return QFileInfo(path).permissions() &
           (ownerOnlyFolder | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
            QFileDevice::ExeOther);
}

class KeyValueStoreTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder() const { return root.filePath(QStringLiteral("config/Quorvel")); }
    QString file() const { return folder() + QStringLiteral("/defaults.json"); }
};

TEST_F(KeyValueStoreTest, StoresReplacesAndRemovesBytes) {
    KeyValueStore store(file());
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end. It counts 3 raw bytes, 14 characters of JSON text and the literal's own closing zero:
    // 18.
    const QByteArray binary("\0\x01\xff{\"not\":\"json\"}", 18);

    EXPECT_EQ(store.value(QStringLiteral("a")), std::nullopt);
    EXPECT_TRUE(store.setValue(QStringLiteral("a"), binary));
    EXPECT_TRUE(store.setValue(QStringLiteral("b"), "second"));
    EXPECT_EQ(store.value(QStringLiteral("a")), binary);

    // Another handle on the same file (another process, say) reads what was written.
    KeyValueStore other(file());
    EXPECT_EQ(other.value(QStringLiteral("a")), binary);
    EXPECT_TRUE(other.setValue(QStringLiteral("a"), "replaced"));
    // This handle was opened before the other one changed the value, so it must not answer from
    // what it read earlier.
    EXPECT_EQ(store.value(QStringLiteral("a")), QByteArray("replaced"));

    EXPECT_TRUE(store.remove(QStringLiteral("a")));
    // Removing a key that is not there counts as success: the wanted state is reached.
    EXPECT_TRUE(store.remove(QStringLiteral("never there")));
    EXPECT_EQ(other.value(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(other.value(QStringLiteral("b")), QByteArray("second"));
    // A stored empty value stays different from a missing key, which gives nullopt.
    EXPECT_EQ(store.setValue(QStringLiteral("empty"), {}), true);
    EXPECT_EQ(store.value(QStringLiteral("empty")), QByteArray());
}

TEST_F(KeyValueStoreTest, NewStoreIsPrivateToItsOwner) {
    KeyValueStore store(file());
    ASSERT_TRUE(store.setValue(QStringLiteral("sb-x-auth-token"), "secret"));

    EXPECT_EQ(unixBits(folder()), ownerOnlyFolder);
    EXPECT_EQ(unixBits(file()), ownerOnlyFile);
    // Rewriting keeps it so (the file is replaced on every change).
    ASSERT_TRUE(store.setValue(QStringLiteral("other"), "value"));
    EXPECT_EQ(unixBits(file()), ownerOnlyFile);
}

TEST_F(KeyValueStoreTest, LooserPermissionsAreTightenedOnOpen) {
    {
        // The first handle goes away before the permissions change, so the tightening can come
        // only from the second one.
        KeyValueStore store(file());
        ASSERT_TRUE(store.setValue(QStringLiteral("kept"), "value"));
    }
    const auto loose = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The folder becomes 0755 and the file 0664. Nothing is written after that, so opening the
    // store has to bring back 0700 and 0600 by itself.
    ASSERT_TRUE(QFile::setPermissions(folder(), ownerOnlyFolder | loose | QFileDevice::ExeGroup |
                                                    QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(file(), ownerOnlyFile | loose | QFileDevice::WriteGroup));

    KeyValueStore reopened(file());

    EXPECT_EQ(unixBits(folder()), ownerOnlyFolder);
    EXPECT_EQ(unixBits(file()), ownerOnlyFile);
    EXPECT_EQ(reopened.value(QStringLiteral("kept")), QByteArray("value"));
}

TEST_F(KeyValueStoreTest, ConcurrentWritersLoseNoEntry) {
    constexpr int writers = 4;
    constexpr int keysEach = 15;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // Each thread opens a handle of its own, so the writers share no store object and meet at
        // the file. If two of them read the same old content and both wrote it back, one entry
        // would be lost from the 4 x 15 = 60.
        threads.emplace_back([this, w] {
            KeyValueStore store(file());
            for (int k = 0; k < keysEach; ++k)
                store.setValue(QStringLiteral("%1-%2").arg(w).arg(k), QByteArray::number(k));
        });
    }
    for (auto& thread : threads)
        thread.join();

    KeyValueStore store(file());
    for (int w = 0; w < writers; ++w) {
        for (int k = 0; k < keysEach; ++k)
            EXPECT_EQ(store.value(QStringLiteral("%1-%2").arg(w).arg(k)), QByteArray::number(k));
    }
}

TEST_F(KeyValueStoreTest, UnreadableFileIsKeptAsideNotOverwritten) {
    QDir().mkpath(folder());
    QFile damaged(file());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ half a file");
    damaged.close();

    KeyValueStore store(file());
    EXPECT_EQ(store.value(QStringLiteral("a")), std::nullopt);
    EXPECT_TRUE(store.setValue(QStringLiteral("a"), "fresh"));

    EXPECT_EQ(store.value(QStringLiteral("a")), QByteArray("fresh"));
    QFile aside(file() + QStringLiteral(".unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ half a file"));
}

// A lock file that nobody holds (left by a killed process, or made by hand) is taken over
// at once instead of failing the change after a long wait.
TEST_F(KeyValueStoreTest, LockFileLeftBehindIsTakenOver) {
    for (const QByteArray& leftOver : {QByteArray(), QByteArray("2147480000\nquorvel\nhost\n")}) {
        QDir().mkpath(folder());
        QFile lock(file() + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(leftOver);
        lock.close();

        KeyValueStore store(file());
        // The left-over text doubles as the value: the first round stores an empty value, the
        // second the three lines, so the read cannot pass on what the round before left.
        EXPECT_TRUE(store.setValue(QStringLiteral("a"), leftOver));
        EXPECT_EQ(store.value(QStringLiteral("a")), leftOver);
    }
}

// A change that cannot be written is a failure of the session store, never a silent no-op.
TEST(UserDefaultsLocalStorageTest, ReportsChangesThatCannotBeWritten) {
    QTemporaryDir root;
    // The store's folder cannot be made: a file stands where it would go.
    const QString blocker = root.filePath(QStringLiteral("config"));
    // A plain file in place of a folder stops the creation for root too, which permissions would
    // not.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    UserDefaultsLocalStorage storage(
        std::make_shared<KeyValueStore>(blocker + QStringLiteral("/Quorvel/defaults.json")));

    EXPECT_THROW(storage.store(QStringLiteral("key"), "bytes"), platform::FileError);
    // The key was never stored, yet its removal is reported as failed too; reading, in contrast,
    // treats the unusable place as holding nothing.
    EXPECT_THROW(storage.remove(QStringLiteral("key")), platform::FileError);
    EXPECT_EQ(storage.retrieve(QStringLiteral("key")), std::nullopt);
    try {
        // EXPECT_THROW does not hand over the exception, so one more call catches it to see that
        // its text names the path.
        storage.store(QStringLiteral("key"), "bytes");
    } catch (const platform::FileError& error) {
        EXPECT_TRUE(error.description().contains(blocker)) << error.description().toStdString();
    }
}

TEST(UserDefaultsLocalStorageTest, KeepsBytesInTheUsersStandardStore) {
    const QString expected =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("Quorvel/defaults.json"));
    ASSERT_TRUE(expected.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    UserDefaultsLocalStorage storage;
    EXPECT_EQ(storage.userDefaults->filePath(), expected);

    storage.store(QStringLiteral("key"), "opaque \x01 bytes");
    EXPECT_EQ(UserDefaultsLocalStorage().retrieve(QStringLiteral("key")),
              QByteArray("opaque \x01 bytes"));
    storage.remove(QStringLiteral("key"));
    // The second removal finds nothing and must not throw.
    storage.remove(QStringLiteral("key"));
    EXPECT_EQ(storage.retrieve(QStringLiteral("key")), std::nullopt);
    // A missing file would report no permission bits, so this also shows that the removal left the
    // file in place.
    EXPECT_EQ(unixBits(expected), ownerOnlyFile);
}

} // namespace
