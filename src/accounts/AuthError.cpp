/*
 * Settles the description before the base class is built: a null or empty `fault` alone selects
 * the missing-configuration text, whatever `kind` is.
 */
#include "accounts/AuthError.h"

namespace quorvel {

AuthError::AuthError(Kind kind, const QString& fault)
    : Failure(fault.isEmpty() ? QStringLiteral("Supabase configuration is missing. Please check "
                                               "your Config.plist file.")
                              : QStringLiteral("Signing in is not set up: ") + fault)
    , m_kind(kind) {
}

} // namespace quorvel
