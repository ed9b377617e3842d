#pragma once

#include "platform/Failure.h"

namespace quorvel {

// The separation client's own failures, each with the description text users see.
class DemucsError : public platform::Failure {
public:
    enum Kind { apiError, missingAPIKey, invalidResponse, timeout };

    static DemucsError makeApiError(const QString& message) { return {apiError, message}; }
    static DemucsError make(Kind kind) { return {kind, {}}; }

    Kind kind() const { return m_kind; }

private:
    DemucsError(Kind kind, const QString& message);
    Kind m_kind;
};

} // namespace quorvel
