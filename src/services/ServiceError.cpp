/*
 * Builds the one text a client failure carries: the service's own message for apiError, otherwise
 * the client's text for that kind, followed by the detail in brackets when there is one.
 */
#include "services/ServiceError.h"

namespace quorvel {

ServiceError::ServiceError(Kind kind, const QString& message, const Descriptions& descriptions,
                           const QString& detail)
    : Failure(describe(kind, message, descriptions) +
              (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')'))
    , m_kind(kind) {
}

QString ServiceError::describe(Kind kind, const QString& message,
                               const Descriptions& descriptions) {
    switch (kind) {
    case apiError:
        return message;
    case missingAPIKey:
        return descriptions.missingAPIKey;
    case invalidResponse:
        return descriptions.invalidResponse;
    case timeout:
        return descriptions.timeout;
    }
    // Reached only by a value outside the four kinds.
    return message;
}

} // namespace quorvel
