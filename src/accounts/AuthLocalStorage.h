#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel {

// Where the auth client keeps the session and the sign-up's code verifier between runs:
// opaque bytes under text keys. Reading never fails (an unreadable store holds nothing);
// `store` and `remove` throw a platform::FileError when the change could not be written, so
// that the operation relying on it fails instead of reporting a session it did not keep (or
// an end of session that did not happen).
class AuthLocalStorage {
public:
    virtual ~AuthLocalStorage() = default;
    virtual void store(const QString& key, const QByteArray& value) = 0;
    virtual std::optional<QByteArray> retrieve(const QString& key) = 0;
    virtual void remove(const QString& key) = 0;
};

} // namespace quorvel
