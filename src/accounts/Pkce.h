#pragma once

#include <QByteArray>

namespace quorvel {

// Proof Key for Code Exchange (RFC 7636) as the sign-up sends it.

// A fresh code verifier: 64 characters of the unreserved set, from 48 bytes of the system's
// cryptographically secure random source.
QByteArray makeCodeVerifier();

// The "S256" challenge of a verifier: base64url of its SHA-256, without padding.
QByteArray codeChallenge(const QByteArray& verifier);

} // namespace quorvel
