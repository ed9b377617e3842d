/*
 * Builds the account failures, with a status and code kept beside the text; two factories word the
 * cases the client detects itself.
 */
#include "accounts/AuthApiError.h"

namespace quorvel {

AuthApiError::AuthApiError(const QString& description, int status, QString errorCode)
    : Failure(description)
    , m_status(status)
    , m_errorCode(std::move(errorCode)) {
}

// Status 0 lies outside 400 to 499, so isFinalRefusal in AuthClient.cpp does not match it.
AuthApiError AuthApiError::sessionMissing() {
    return AuthApiError(QStringLiteral("Auth session missing"), 0,
                        QStringLiteral("session_missing"));
}

AuthApiError AuthApiError::unexpectedAnswer(int status) {
    return AuthApiError(QStringLiteral("Unexpected answer from the authentication service"), status,
                        QStringLiteral("unexpected_answer"));
}

} // namespace quorvel
