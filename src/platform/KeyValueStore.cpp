#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <mutex>

namespace quorvel::platform {

namespace {

constexpr QFileDevice::Permissions folderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions filePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions foreignAccess =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr int lockWaitMilliseconds = 10'000;

// QLockFile keeps processes apart; this keeps the threads of this process apart as well.
std::mutex writeMutex;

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
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    if (!lock.tryLock(lockWaitMilliseconds))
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
