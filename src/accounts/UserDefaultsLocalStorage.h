#pragma once

#include "accounts/AuthLocalStorage.h"
#include "platform/KeyValueStore.h"

#include <memory>

namespace quorvel {

// The auth client's session store on the current user's defaults store. It neither reads nor
// encodes what it keeps.
class UserDefaultsLocalStorage final : public AuthLocalStorage {
public:
    // On the current user's standard store.
    UserDefaultsLocalStorage();
    explicit UserDefaultsLocalStorage(std::shared_ptr<platform::KeyValueStore> userDefaults);

    void store(const QString& key, const QByteArray& value) override;
    std::optional<QByteArray> retrieve(const QString& key) override;
    void remove(const QString& key) override;

    const std::shared_ptr<platform::KeyValueStore> userDefaults;
};

} // namespace quorvel
