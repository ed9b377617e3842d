#pragma once

#include "devserver/DevServer.h"
#include "support/SpawnedProcess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quorvel::test {

// What one companion command did.
struct CommandResult {
    int exitCode = -1; // -1: killed or crashed
    QString out;
    QString err;
    // The last line of standard error, the message a user reads.
    QString lastLine() const;
};

// The development server (in-process, with the given faults and its clients' pace shortened)
// and quorvel-cli processes in a home of their own pointed at it.
class FaultRun {
public:
    explicit FaultRun(const QStringList& serverArguments);

    CommandResult run(const QStringList& arguments, const QByteArray& input = {}) const;
    // Starts a command without waiting for it.
    std::unique_ptr<SpawnedProcess> start(const QStringList& arguments) const;
    CommandResult signUp(const QString& email) const;
    // Stops the server and starts it again on the same data without any fault, as a service
    // that is well again; commands started from now on talk to it.
    void heal();

    QString library() const;
    QString temporaryFolder() const;
    QString journalFolder() const;
    devserver::DevServer& server() { return *m_server; }

    // Problems of the library and of what runs left behind, empty when all is well: a sound
    // without its sidecar or the reverse, a temporary stem name, a "_temp.wav", a file in
    // the download folder, a journal entry, a process still running with this home, a
    // prediction the service is still working on.
    QStringList leftovers(bool journalMayRemain = false) const;
    // The stored sounds (audio files with their sidecar) whose sidecar's prompt contains
    // `text`.
    int storedWithPrompt(const QString& text) const;
    // The predictions the server made, as (model, prompt or uploaded file, status, the seed
    // asked with or -1).
    struct Prediction {
        QString model;
        QString prompt;
        QString status;
        qint64 seed = -1;
    };
    QList<Prediction> predictions() const;

private:
    void startServer(const QStringList& serverArguments);

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<devserver::DevServer> m_server;
    QProcessEnvironment m_environment;
    QStringList m_serverArguments;
};

} // namespace quorvel::test
