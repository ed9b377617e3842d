#pragma once

// quorvel-cli started as a subprocess in a home folder of its own: its configuration, data,
// temporary files and (absent) resources all lie below that home. The tests of the companion
// add the services it is pointed at. QUORVEL_CLI_PATH is the companion's path, defined by
// the test's build.
#include "support/SpawnedProcess.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quorvel::test {

// How a run of the companion ended: its exit code (-1 when it did not exit normally) and what
// it wrote.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class CompanionHome {
public:
    CompanionHome() {
        const QString home = m_home.path();
        QDir(home).mkpath(QStringLiteral("tmp"));
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"),
                             home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        m_environment.insert(QStringLiteral("QUORVEL_RESOURCES"), home + QStringLiteral("/none"));
    }

    QString home() const { return m_home.path(); }
    QString library() const { return m_home.filePath(QStringLiteral("Documents/Quorvel")); }
    void setEnvironment(const QString& name, const QString& value) {
        m_environment.insert(name, value);
    }
    void unsetEnvironment(const QString& name) { m_environment.remove(name); }

    std::unique_ptr<SpawnedProcess> start(const QStringList& arguments) const {
        return std::make_unique<SpawnedProcess>(QStringLiteral(QUORVEL_CLI_PATH), arguments,
                                                m_environment);
    }
    Result run(const QStringList& arguments, const QByteArray& input = {}) const {
        return runUnder({}, arguments, input);
    }
    // The companion started by `wrapper` (a program and its arguments, followed by the
    // companion's path and `arguments`); as `run` when it is empty.
    Result runUnder(const QStringList& wrapper, const QStringList& arguments,
                    const QByteArray& input = {}) const {
        const QStringList command =
            wrapper + QStringList{QStringLiteral(QUORVEL_CLI_PATH)} + arguments;
        SpawnedProcess process(command.first(), command.mid(1), m_environment);
        process.closeInput(input);
        const SpawnedProcess::Exit exit = process.wait();
        return {exit.normal ? exit.code : -1, QString::fromUtf8(exit.out),
                QString::fromUtf8(exit.err)};
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

} // namespace quorvel::test
