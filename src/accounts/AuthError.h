#pragma once

#include "platform/Failure.h"

namespace quorvel {

// The account session's own failure: the hosted backend is not configured. Its description
// is "Supabase configuration is missing. Please check your Config.plist file." when nothing
// says where the backend is, and "Signing in is not set up: " with `fault` when a setting
// that says so cannot be used (an address with a line break, a Config.plist that cannot be
// read).
class AuthError : public platform::Failure {
public:
    enum Kind { configurationMissing };

    explicit AuthError(Kind kind = configurationMissing, const QString& fault = {});
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace quorvel
