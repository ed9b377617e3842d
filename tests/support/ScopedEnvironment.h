#pragma once

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <optional>

namespace quorvel::test {

// Sets or unsets environment variables for one test and restores them afterwards. Before each
// change it stops the background workers and waits for them (a worker reading the environment
// while it changes may crash).
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    ScopedEnvironment& set(const char* name, const QByteArray& value);
    ScopedEnvironment& unset(const char* name);

private:
    void remember(const char* name);
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// A resources folder of its own for one test (QUORVEL_RESOURCES points at it), into which a
// test can write a Config.plist.
class ScopedResources {
public:
    ScopedResources();
    QString path() const { return m_dir.path(); }
    // Writes Config.plist with the given string entries.
    void writeConfig(const QList<std::pair<QString, QString>>& entries) const;
    void writeFile(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

} // namespace quorvel::test
