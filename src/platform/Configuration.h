#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace quorvel::platform {

// The two sources of configuration. Each client applies its own rule on top of them
// (which source wins, whether an empty or malformed value counts).

// The text values below refuse a value that holds a control character (CR, LF, tab, ...):
// it counts as absent, after one diagnostic line that names the key but not the value.

// The environment variable's value when the variable is set, even when it is empty.
std::optional<QString> environmentValue(const char* name);

// Why the environment variable's value was refused ("REPLICATE_API_KEY holds a line
// break"), when it is set and was.
std::optional<QString> environmentValueProblem(const char* name);

// The value of `key` in the resources' Config.plist, when the file exists, reads as a
// dictionary and has that key.
std::optional<QVariant> configPlistValue(const QString& key);

// The same, only when that value is text (and free of control characters).
std::optional<QString> configPlistString(const QString& key);

} // namespace quorvel::platform
