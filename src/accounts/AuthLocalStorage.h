#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel {

// Where the auth client keeps the session and the sign-up's code verifier between runs:
// opaque bytes under text keys. None of the operations fails; a store that cannot be written
// simply keeps nothing.
class AuthLocalStorage {
public:
    virtual ~AuthLocalStorage() = default;
    virtual void store(const QString& key, const QByteArray& value) = 0;
    virtual std::optional<QByteArray> retrieve(const QString& key) = 0;
    virtual void remove(const QString& key) = 0;
};

} // namespace quorvel
