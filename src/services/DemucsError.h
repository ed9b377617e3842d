#pragma once

#include "services/ServiceError.h"

namespace quorvel {

// The separation client's own failures, each with the description text users see.
class DemucsError : public ServiceError {
public:
    static DemucsError makeApiError(const QString& message) { return {apiError, message}; }
    static DemucsError make(Kind kind, const QString& detail = {}) { return {kind, {}, detail}; }

private:
    DemucsError(Kind kind, const QString& message, const QString& detail = {});
};

} // namespace quorvel
