#pragma once

#include "platform/Failure.h"

namespace quorvel {

// The account session's own failure: the hosted backend is not configured.
class AuthError : public platform::Failure {
public:
    enum Kind { configurationMissing };

    explicit AuthError(Kind kind = configurationMissing);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace quorvel
