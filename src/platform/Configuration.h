#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace quorvel::platform {

// The two sources of configuration. Each client applies its own rule on top of them
// (which source wins, whether an empty or malformed value counts).

// The environment variable's value when the variable is set, even when it is empty.
std::optional<QString> environmentValue(const char* name);

// The value of `key` in the resources' Config.plist, when the file exists, reads as a
// dictionary and has that key.
std::optional<QVariant> configPlistValue(const QString& key);

// The same, only when that value is text.
std::optional<QString> configPlistString(const QString& key);

} // namespace quorvel::platform
