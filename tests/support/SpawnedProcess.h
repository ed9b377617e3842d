#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <sys/types.h>

namespace quorvel::test {

// A program started with posix_spawn, its standard input, output and error on pipes.
//
// The tests run fake services on threads of their own, and a process with threads must not
// fork: the child would start with copies of locks that other threads held, and the thread
// sanitizer refuses it. posix_spawn starts the program without forking this process.
class SpawnedProcess {
public:
    SpawnedProcess(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment);
    // Ends a program that still runs (SIGKILL) and collects it.
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Writes `input` (a few lines at most) and closes standard input.
    void closeInput(const QByteArray& input = {});
    // Collects output until standard error holds `text` or the program closes its streams;
    // whether the text came.
    bool waitForError(const QByteArray& text);
    // Collects output for up to `limit` or until the program closes its streams (it ended);
    // whether it closed them.
    bool waitForEnd(std::chrono::milliseconds limit);

    struct Exit {
        bool normal = false; // ended by exit(), not by a signal
        int code = -1;
        QByteArray out;
        QByteArray err;
    };
    // Collects the rest of the output and the exit.
    Exit wait();

private:
    // Reads what is ready on the open streams, waiting for some (at most `timeoutMs` unless
    // it is -1). False when both are closed.
    bool readSome(int timeoutMs = -1);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_error = -1;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace quorvel::test
