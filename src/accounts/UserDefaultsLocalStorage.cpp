#include "accounts/UserDefaultsLocalStorage.h"

namespace quorvel {

UserDefaultsLocalStorage::UserDefaultsLocalStorage()
    : UserDefaultsLocalStorage(
          std::make_shared<platform::KeyValueStore>(platform::KeyValueStore::standardFilePath())) {
}

UserDefaultsLocalStorage::UserDefaultsLocalStorage(
    std::shared_ptr<platform::KeyValueStore> userDefaults)
    : userDefaults(std::move(userDefaults)) {
}

void UserDefaultsLocalStorage::store(const QString& key, const QByteArray& value) {
    userDefaults->setValue(key, value);
}

std::optional<QByteArray> UserDefaultsLocalStorage::retrieve(const QString& key) {
    return userDefaults->value(key);
}

void UserDefaultsLocalStorage::remove(const QString& key) {
    userDefaults->remove(key);
}

} // namespace quorvel
