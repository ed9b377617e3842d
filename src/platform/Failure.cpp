/*
 * Builds the failure texts and checks free space to explain failed writes.
 */
#include "platform/Failure.h"

#include <QStorageInfo>
#include <algorithm>

namespace quorvel::platform {

// The UTF-8 copy is a member so that what()'s pointer outlives the call.
Failure::Failure(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8()) {
}

QString describeWriteFailure(const QString& folder, const QString& text, qint64 needed) {
    constexpr qint64 nearlyFull = 64 * 1024;
    const QStorageInfo storage(folder);
    // With `needed` 1 MiB, 500 KiB free counts as full; with 0, only less than 64 KiB does.
    if (storage.isValid() && storage.bytesAvailable() >= 0 &&
        storage.bytesAvailable() < std::max(nearlyFull, needed))
        return QStringLiteral("The disk is full (") + text + u')';
    return text;
}

Cancelled::Cancelled()
    : Failure(QStringLiteral("Cancelled")) {
}

} // namespace quorvel::platform
