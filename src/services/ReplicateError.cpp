#include "services/ReplicateError.h"

namespace quorvel {

namespace {
QString describe(ReplicateError::Kind kind, const QString& message) {
    switch (kind) {
    case ReplicateError::apiError:
        return message;
    case ReplicateError::missingAPIKey:
        return QStringLiteral("Replicate API key is missing. Please set REPLICATE_API_KEY in "
                              "environment or Config.plist");
    case ReplicateError::invalidResponse:
        return QStringLiteral("Invalid response from API");
    case ReplicateError::timeout:
        return QStringLiteral(
            "Request timed out. The audio generation is taking longer than expected.");
    }
    return message;
}
} // namespace

ReplicateError::ReplicateError(Kind kind, const QString& message)
    : Failure(describe(kind, message))
    , m_kind(kind) {
}

} // namespace quorvel
