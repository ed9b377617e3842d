#pragma once

#include "services/ServiceError.h"

namespace quorvel {

// The generation client's own failures, each with the description text users see.
class ReplicateError : public ServiceError {
public:
    static ReplicateError makeApiError(const QString& message) { return {apiError, message}; }
    static ReplicateError make(Kind kind, const QString& detail = {}) { return {kind, {}, detail}; }

private:
    ReplicateError(Kind kind, const QString& message, const QString& detail = {});
};

} // namespace quorvel
