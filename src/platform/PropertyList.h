#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace quorvel::platform {

// Reads an XML property list whose top level is a dictionary. Values become QVariants:
// string -> QString, integer -> qint64, real -> double, true/false -> bool,
// data -> QByteArray, date -> QDateTime, array -> QVariantList, dict -> QVariantMap.
// A missing, unreadable or malformed file, or one whose top level is no dictionary,
// gives no value. Only a regular file of at most 1 MiB is read; anything else is skipped
// with one diagnostic line.
std::optional<QVariantMap> readPropertyList(const QString& path);
std::optional<QVariantMap> parsePropertyList(const QByteArray& xml);

} // namespace quorvel::platform
