/*
 * Draws a random verifier and derives its challenge by hashing the verifier's encoded text, not
 * the random bytes behind it.
 */
#include "accounts/Pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <array>

namespace quorvel {

namespace {
constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QByteArray makeCodeVerifier() {
    // Twelve words of 4 bytes; 48 divides by 3, so base64 gives 48 / 3 * 4 = 64 characters.
    std::array<quint32, 12> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof(words)));
    return bytes.toBase64(base64url);
}

QByteArray codeChallenge(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(base64url);
}

} // namespace quorvel
