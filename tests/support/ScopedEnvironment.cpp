#include "support/ScopedEnvironment.h"

#include "platform/BackgroundTasks.h"

#include <QDir>
#include <QFile>

namespace quorvel::test {

namespace {

// glibc's setenv may move the environment while another thread's getenv walks it, and a
// worker left running by a test reads it: libcurl looks up its proxy variables on every
// request, and the libraries it loads on the first one read theirs as they start. So the
// environment changes only once every worker has stopped.
void stopWorkers() {
    platform::BackgroundTasks::stopAll();
}

} // namespace

ScopedEnvironment::~ScopedEnvironment() {
    stopWorkers();
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void ScopedEnvironment::remember(const char* name) {
    stopWorkers();
    std::optional<QByteArray> previous;
    if (qEnvironmentVariableIsSet(name))
        previous = qgetenv(name);
    m_saved.append({QByteArray(name), previous});
}

ScopedEnvironment& ScopedEnvironment::set(const char* name, const QByteArray& value) {
    remember(name);
    qputenv(name, value);
    return *this;
}

ScopedEnvironment& ScopedEnvironment::unset(const char* name) {
    remember(name);
    qunsetenv(name);
    return *this;
}

ScopedResources::ScopedResources() {
    m_environment.set("QUORVEL_RESOURCES", m_dir.path().toUtf8());
}

void ScopedResources::writeConfig(const QList<std::pair<QString, QString>>& entries) const {
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)";
    for (const auto& [key, value] : entries) {
        xml += "  <key>" + key.toHtmlEscaped().toUtf8() + "</key>\n  <string>" +
               value.toHtmlEscaped().toUtf8() + "</string>\n";
    }
    xml += "</dict>\n</plist>\n";
    writeFile(QStringLiteral("Config.plist"), xml);
}

void ScopedResources::writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(QDir(m_dir.path()).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace quorvel::test
