#pragma once

#include "platform/Failure.h"

namespace quorvel {

// What the two clients of the prediction service share in their failures: the four kinds,
// and the description each kind carries. A client's error derives from it and names its own
// texts for the kinds that carry no message of the service.
class ServiceError : public platform::Failure {
public:
    enum Kind { apiError, missingAPIKey, invalidResponse, timeout };

    Kind kind() const { return m_kind; }

protected:
    // A client's description texts, one a kind; apiError carries the service's message.
    struct Descriptions {
        QString missingAPIKey;
        QString invalidResponse;
        QString timeout;
    };

    // `detail`, when given, follows the kind's text in brackets: what caused it.
    ServiceError(Kind kind, const QString& message, const Descriptions& descriptions,
                 const QString& detail = {});

private:
    static QString describe(Kind kind, const QString& message, const Descriptions& descriptions);

    Kind m_kind;
};

} // namespace quorvel
