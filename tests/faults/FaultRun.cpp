/*
 * Runs quorvel-cli as child processes against a development server inside the test process, then
 * judges the outcome from the files both sides leave behind. Starting the server also builds the
 * environment that later commands receive, so the server has to be up before a command is started.
 * Commands work in a temporary home and the server in a separate data folder; both outlive a
 * server restart, which lets runs begun before it be resumed after it. The checks read those
 * folders and /proc directly instead of asking the CLI or the server.
 */
#include "FaultRun.h"

#include "core/SoundLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

namespace quorvel::test {

// Trimming first drops the final newline, which would otherwise make the last piece empty:
// "a\nb\n" gives "b". Empty error output gives an empty string.
QString CommandResult::lastLine() const {
    const QStringList lines = err.trimmed().split(u'\n');
    return lines.isEmpty() ? QString() : lines.last();
}

FaultRun::FaultRun(const QStringList& serverArguments) {
    startServer(serverArguments);
}

void FaultRun::startServer(const QStringList& serverArguments) {
    // The old server stops before its successor starts, since both use the same data folder.
    if (m_server)
        m_server->stop();
    const auto parsed = devserver::DevServerSettings::parse(
        QStringList{QStringLiteral("quorvel-devserver"), QStringLiteral("--quiet"),
                    QStringLiteral("--data"), m_data.path()} +
        serverArguments);
    m_server =
        std::make_unique<devserver::DevServer>(std::get<devserver::DevServerSettings>(parsed));
    m_server->start();

    const QString home = m_home.path();
    // The temporary directory creates only the home itself, so the folder TMPDIR names has to be
    // made here; on a restart it already exists and mkpath still succeeds.
    QDir(home).mkpath(QStringLiteral("tmp"));
    // Rebuilt from the system environment on each start, so no variable of an earlier server
    // lingers. Processes already running keep the environment they were given.
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    m_environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    m_environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    m_environment.insert(QStringLiteral("QUORVEL_RESOURCES"), home + QStringLiteral("/none"));
    // Inserted last, so the server's values win over any set above under the same name.
    for (const auto& [name, value] : m_server->environment())
        m_environment.insert(name, value);
    m_serverArguments = serverArguments;
}

void FaultRun::heal() {
    QStringList healthy;
    const QStringList faults = {QStringLiteral("--fail"), QStringLiteral("--delay"),
                                QStringLiteral("--hold"), QStringLiteral("--cut"),
                                QStringLiteral("--malformed")};
    // Drops each fault option together with its value: "--client-pause 100 --hold create=1500"
    // becomes "--client-pause 100". A fault option missing from the list above would survive
    // healing.
    for (qsizetype i = 0; i < m_serverArguments.size(); ++i) {
        if (faults.contains(m_serverArguments[i]))
            ++i; // and its value
        else
            healthy << m_serverArguments[i];
    }
    startServer(healthy);
}

std::unique_ptr<SpawnedProcess> FaultRun::start(const QStringList& arguments) const {
    return std::make_unique<SpawnedProcess>(QStringLiteral(QUORVEL_CLI_PATH), arguments,
                                            m_environment);
}

CommandResult FaultRun::run(const QStringList& arguments, const QByteArray& input) const {
    const auto process = start(arguments);
    if (!process->started())
        return {-1, {}, QStringLiteral("could not start quorvel-cli")};
    process->closeInput(input);
    const SpawnedProcess::Exit exit = process->wait();
    // A crash or a kill reports -1, as does a failed start; only the latter carries the fixed
    // message above.
    return {exit.normal ? exit.code : -1, QString::fromUtf8(exit.out), QString::fromUtf8(exit.err)};
}

CommandResult FaultRun::signUp(const QString& email) const {
    return run({QStringLiteral("sign-up"), QStringLiteral("--email"), email,
                QStringLiteral("--password-stdin")},
               "correct horse battery\n");
}

QString FaultRun::library() const {
    return m_home.filePath(QStringLiteral("Documents/Quorvel"));
}

QString FaultRun::temporaryFolder() const {
    return m_home.filePath(QStringLiteral("tmp"));
}

QString FaultRun::journalFolder() const {
    return m_home.filePath(QStringLiteral(".local/state/Quorvel"));
}

QStringList FaultRun::leftovers(bool journalMayRemain) const {
    QStringList problems;
    const QDir folder(library());
    // The first matching test wins, so a file with a temporary name is not also reported for a
    // missing partner. A folder that does not exist lists nothing and adds no problem.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        if (SoundLibrary::runOfTemporaryName(name))
            problems << QStringLiteral("temporary ") + name;
        else if (name.endsWith(QStringLiteral("_temp.wav")))
            problems << QStringLiteral("copy ") + name;
        else if (name.endsWith(QStringLiteral(".wav")) &&
                 !QFile::exists(path.chopped(4) + QStringLiteral(".json")))
            problems << QStringLiteral("no sidecar ") + name;
        else if (name.endsWith(QStringLiteral(".json")) &&
                 !QFile::exists(path.chopped(5) + QStringLiteral(".wav")))
            problems << QStringLiteral("no audio ") + name;
    }
    QDirIterator downloads(temporaryFolder(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
    while (downloads.hasNext())
        problems << QStringLiteral("download ") +
                        QDir(temporaryFolder()).relativeFilePath(downloads.next());
    if (!journalMayRemain) {
        for (const QString& name : QDir(journalFolder()).entryList(QDir::Files | QDir::Hidden))
            problems << QStringLiteral("journal ") + name;
    }
    // A process of ours still running with this home.
    const QByteArray home = "HOME=" + m_home.path().toUtf8();
    // Entries that are not numbers, such as "self", convert to 0 and are skipped, as is the test
    // process. An environ file holds NUL-separated entries, so comparing whole entries avoids
    // matching a longer path that merely begins with this home. Processes whose file cannot be
    // opened are passed over.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0 || pid.toInt() == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(home))
            problems << QStringLiteral("process ") + pid;
    }
    for (const Prediction& prediction : predictions()) {
        if (prediction.status == u"starting" || prediction.status == u"processing")
            problems << QStringLiteral("running prediction of ") + prediction.model;
    }
    return problems;
}

int FaultRun::storedWithPrompt(const QString& text) const {
    int count = 0;
    const QDir folder(library());
    // Counts sidecars, so one run with two stems adds 2. The match is a plain substring: callers
    // append a comma so that "kill trial 1," does not match "kill trial 10,".
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly) ||
            !QFile::exists(folder.filePath(name.chopped(5) + QStringLiteral(".wav"))))
            continue;
        if (QJsonDocument::fromJson(file.readAll())
                .object()
                .value(u"prompt")
                .toString()
                .contains(text))
            ++count;
    }
    return count;
}

QList<FaultRun::Prediction> FaultRun::predictions() const {
    QList<Prediction> list;
    const QDir folder(m_data.filePath(QStringLiteral("replicate/predictions")));
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject input = record.value(u"input").toObject();
        // A record that does not parse still yields an entry, with empty strings and seed -1.
        // Entries follow file name order, not the order of creation.
        list.append({record.value(u"model").toString(), input.value(u"prompt").toString(),
                     record.value(u"status").toString(), input.value(u"seed").toInteger(-1)});
    }
    return list;
}

} // namespace quorvel::test
