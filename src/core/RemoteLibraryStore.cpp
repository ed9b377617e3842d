/*
 * Tests a file name for the remote library and refuses it at the first rule it breaks.
 */
#include "core/RemoteLibraryStore.h"

#include <algorithm>

namespace quorvel {

bool RemoteLibraryStore::isSafeFileName(const QString& name) {
    constexpr qsizetype maxBytes = 255;
    // The limit counts UTF-8 bytes, not characters: 130 two-byte letters and ".wav" make 264 and
    // are refused.
    if (name.isEmpty() || name.startsWith(u'.') || name.toUtf8().size() > maxBytes)
        return false;
    const bool plain = std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ||
               c.category() == QChar::Other_Format || c.isNull();
    });
    if (!plain)
        return false;
    const QString lower = name.toLower();
    return lower.endsWith(QStringLiteral(".wav")) || lower.endsWith(QStringLiteral(".mp3")) ||
           lower.endsWith(QStringLiteral(".json"));
}

} // namespace quorvel
