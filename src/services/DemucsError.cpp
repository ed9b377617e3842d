#include "services/DemucsError.h"

namespace quorvel {

namespace {
QString describe(DemucsError::Kind kind, const QString& message) {
    switch (kind) {
    case DemucsError::apiError:
        return message;
    case DemucsError::missingAPIKey:
        return QStringLiteral("Replicate API key is missing");
    case DemucsError::invalidResponse:
        return QStringLiteral("Invalid response from API");
    case DemucsError::timeout:
        return QStringLiteral("Separation timed out");
    }
    return message;
}
} // namespace

DemucsError::DemucsError(Kind kind, const QString& message)
    : Failure(describe(kind, message))
    , m_kind(kind) {
}

} // namespace quorvel
