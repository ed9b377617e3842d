/*
 * Passes session reads, writes and removals straight to a key-value store; a write or removal the
 * store reports as failed becomes a thrown FileError, while a read hands back the store's answer
 * as it is.
 */
#include "accounts/UserDefaultsLocalStorage.h"

#include "platform/Failure.h"

#include <QDir>

namespace quorvel {

UserDefaultsLocalStorage::UserDefaultsLocalStorage()
    : UserDefaultsLocalStorage(
          std::make_shared<platform::KeyValueStore>(platform::KeyValueStore::standardFilePath())) {
}

// Shares ownership of the store with the caller; inside the initialiser's parentheses the name
// means the parameter, which hides the member.
UserDefaultsLocalStorage::UserDefaultsLocalStorage(
    std::shared_ptr<platform::KeyValueStore> userDefaults)
    : userDefaults(std::move(userDefaults)) {
}

namespace {

// Only builds the error, with the path in the platform's own separators; store() and remove()
// throw it.
platform::FileError notWritten(const QString& filePath) {
    return platform::FileError(QStringLiteral("Could not write the session store ") +
                               QDir::toNativeSeparators(filePath) +
                               QStringLiteral(" (locked by another program, or not writable)"));
}

} // namespace

void UserDefaultsLocalStorage::store(const QString& key, const QByteArray& value) {
    if (!userDefaults->setValue(key, value))
        throw notWritten(userDefaults->filePath());
}

std::optional<QByteArray> UserDefaultsLocalStorage::retrieve(const QString& key) {
    return userDefaults->value(key);
}

void UserDefaultsLocalStorage::remove(const QString& key) {
    if (!userDefaults->remove(key))
        throw notWritten(userDefaults->filePath());
}

} // namespace quorvel
