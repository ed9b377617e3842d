/*
 * Gives ServiceError the generation client's three fixed texts, in the order missing key, invalid
 * response and timeout, together with the message of an API error and an optional detail.
 */
#include "services/ReplicateError.h"

namespace quorvel {

ReplicateError::ReplicateError(Kind kind, const QString& message, const QString& detail)
    : ServiceError(kind, message,
                   {QStringLiteral("Replicate API key is missing. Please set REPLICATE_API_KEY in "
                                   "environment or Config.plist"),
                    QStringLiteral("Invalid response from API"),
                    QStringLiteral("Request timed out. The audio generation is taking longer "
                                   "than expected.")},
                   detail) {
}

} // namespace quorvel
