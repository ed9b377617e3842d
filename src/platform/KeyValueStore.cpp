#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace quorvel::platform {

namespace {

constexpr QFileDevice::Permissions folderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions filePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions foreignAccess =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr auto lockWait = std::chrono::seconds(10);
constexpr auto lockRetryPause = std::chrono::milliseconds(10);

// The lock file keeps processes apart; this keeps the threads of this process apart as well.
std::mutex writeMutex;

// An exclusive advisory lock (flock) on the store's lock file, held while the object lives.
// The kernel drops the lock when its holder exits, however it ends, so a lock file left
// behind by a killed process (or one made by hand) is taken over at once; only a live
// holder is waited for, up to `lockWait`. The file itself is never removed: removing it
// while another process waits on it would let two holders in.
class StoreLock {
public:
    explicit StoreLock(const QString& path) {
        m_descriptor = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_descriptor < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                ::close(m_descriptor);
                m_descriptor = -1;
                return;
            }
            std::this_thread::sleep_for(lockRetryPause);
        }
    }
    ~StoreLock() {
        if (m_descriptor >= 0)
            ::close(m_descriptor); // closing the only descriptor releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool isLocked() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

// Takes group and other access away from an existing file or folder.
void tighten(const QString& path, QFileDevice::Permissions wanted) {
    const QFileInfo info(path);
    if (info.exists() && (info.permissions() & foreignAccess))
        QFile::setPermissions(path, wanted);
}

void prepareFolder(const QString& filePath) {
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        return;
    tighten(folder, folderPermissions);
}

struct Contents {
    QJsonObject values;
    bool readable = true;
};

Contents readContents(const QString& filePath) {
    QFile file(filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {{}, false};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {{}, false};
    return {document.object(), true};
}

} // namespace

KeyValueStore::KeyValueStore(QString filePath)
    : m_filePath(std::move(filePath)) {
    prepareFolder(m_filePath);
    tighten(m_filePath, filePermissions);
}

QString KeyValueStore::standardFilePath() {
    // A fixed folder rather than one named after the running program, so that the window,
    // the command-line companion and every other Quorvel program share one store.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Quorvel/defaults.json"));
}

std::optional<QByteArray> KeyValueStore::value(const QString& key) const {
    const QJsonValue stored = readContents(m_filePath).values.value(key);
    if (!stored.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(stored.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool KeyValueStore::setValue(const QString& key, const QByteArray& value) {
    return change(key, value);
}

bool KeyValueStore::remove(const QString& key) {
    return change(key, std::nullopt);
}

bool KeyValueStore::change(const QString& key, const std::optional<QByteArray>& value) {
    const std::lock_guard guard(writeMutex);
    prepareFolder(m_filePath);
    const StoreLock lock(m_filePath + QStringLiteral(".lock"));
    if (!lock.isLocked())
        return false;

    Contents contents = readContents(m_filePath);
    if (!contents.readable) {
        // Keep a damaged file aside rather than overwrite what it may still hold.
        const QString aside = m_filePath + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::rename(m_filePath, aside);
    }
    if (value) {
        contents.values.insert(key, QString::fromLatin1(value->toBase64()));
    } else {
        if (!contents.values.contains(key))
            return true;
        contents.values.remove(key);
    }

    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The new file replaces the old one on commit; it must never be readable by others.
    if (!file.setPermissions(filePermissions))
        return false;
    file.write(QJsonDocument(contents.values).toJson(QJsonDocument::Compact));
    return file.commit();
}

} // namespace quorvel::platform
