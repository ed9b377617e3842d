#include "platform/Configuration.h"

#include "platform/AppResources.h"
#include "platform/PropertyList.h"

namespace quorvel::platform {

std::optional<QString> environmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

std::optional<QVariant> configPlistValue(const QString& key) {
    const QString path = resourcePath(QStringLiteral("Config"), QStringLiteral("plist"));
    if (path.isEmpty())
        return std::nullopt;
    const auto dict = readPropertyList(path);
    if (!dict || !dict->contains(key))
        return std::nullopt;
    return dict->value(key);
}

std::optional<QString> configPlistString(const QString& key) {
    const auto value = configPlistValue(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

} // namespace quorvel::platform
