/*
 * Passes ServiceError the separation client's texts for a missing key, an invalid response and a
 * timeout, beside message and detail.
 */
#include "services/DemucsError.h"

namespace quorvel {

DemucsError::DemucsError(Kind kind, const QString& message, const QString& detail)
    : ServiceError(kind, message,
                   {QStringLiteral("Replicate API key is missing"),
                    QStringLiteral("Invalid response from API"),
                    QStringLiteral("Separation timed out")},
                   detail) {
}

} // namespace quorvel
