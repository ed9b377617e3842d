#include "platform/Configuration.h"

#include "platform/AppResources.h"
#include "platform/Diagnostics.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <algorithm>

namespace quorvel::platform {

namespace {

bool holdsControlCharacter(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar character) {
        return character.category() == QChar::Other_Control;
    });
}

// A value with a line break or another control character would end up inside a request
// (a CR LF in a key adds a header of its own), so it is refused as if it were not there.
// The line names the key and never the value, which may be a secret.
std::optional<QString> acceptedValue(const QString& key, std::optional<QString> value,
                                     const char* source) {
    if (value && holdsControlCharacter(*value)) {
        diagnostic(QStringLiteral("⚠️ %1 from %2 holds a control character (a line break?) and "
                                  "is ignored")
                       .arg(key, QLatin1StringView(source)));
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<QString> environmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return acceptedValue(QLatin1StringView(name), qEnvironmentVariable(name), "the environment");
}

std::optional<QString> environmentValueProblem(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    const QString value = qEnvironmentVariable(name);
    if (value.contains(u'\n') || value.contains(u'\r'))
        return QLatin1StringView(name) + QStringLiteral(" holds a line break");
    if (holdsControlCharacter(value))
        return QLatin1StringView(name) + QStringLiteral(" holds a control character");
    return std::nullopt;
}

std::optional<QVariant> configPlistValue(const QString& key) {
    // Whatever stands at the path goes to the reader, which reads only a small regular
    // file and says so when it skips something else.
    const auto dict =
        readPropertyList(QDir(resourcesDirectory()).filePath(QStringLiteral("Config.plist")));
    if (!dict || !dict->contains(key))
        return std::nullopt;
    return dict->value(key);
}

std::optional<QString> configPlistString(const QString& key) {
    const auto value = configPlistValue(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return acceptedValue(key, value->toString(), "Config.plist");
}

} // namespace quorvel::platform
