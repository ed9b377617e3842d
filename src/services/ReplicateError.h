#pragma once

#include "platform/Failure.h"

namespace quorvel {

// The generation client's own failures, each with the description text users see.
class ReplicateError : public platform::Failure {
public:
    enum Kind { apiError, missingAPIKey, invalidResponse, timeout };

    static ReplicateError makeApiError(const QString& message) { return {apiError, message}; }
    static ReplicateError make(Kind kind) { return {kind, {}}; }

    Kind kind() const { return m_kind; }

private:
    ReplicateError(Kind kind, const QString& message);
    Kind m_kind;
};

} // namespace quorvel
