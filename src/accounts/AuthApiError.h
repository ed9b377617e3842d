#pragma once

#include "platform/Failure.h"

namespace quorvel {

// The auth service refused a request, answered with something unusable, or there was no
// session to work with. The description is the service's own text when it gave one.
class AuthApiError : public platform::Failure {
public:
    // `status` is the HTTP status (0 when no answer was involved); `errorCode` the service's
    // machine-readable code when it named one ("invalid_credentials", ...).
    AuthApiError(const QString& description, int status = 0, QString errorCode = {});

    int status() const { return m_status; }
    const QString& errorCode() const { return m_errorCode; }

    // No session is stored.
    static AuthApiError sessionMissing();
    // A 2xx answer that does not hold what the request promises.
    static AuthApiError unexpectedAnswer(int status);

private:
    int m_status;
    QString m_errorCode;
};

} // namespace quorvel
