/*
 * Gives the missing-configuration failure one fixed text, whatever kind is passed.
 */
#include "accounts/AuthError.h"

namespace quorvel {

AuthError::AuthError(Kind kind)
    : Failure(
          QStringLiteral("Supabase configuration is missing. Please check your Config.plist file."))
    , m_kind(kind) {
}

} // namespace quorvel
