/*
 * Starts a program with posix_spawn and exchanges data with it over three pipes, of which this
 * process keeps one end each. A descriptor of -1 means closed, and a pid of -1 means there is no
 * process to collect. Output is read in readSome alone, which the waiting methods call in a loop;
 * it appends to the two buffers and closes a stream at its end. Once wait() has collected the
 * exit, the destructor has nothing left to kill.
 */
#include "support/SpawnedProcess.h"

#include <QElapsedTimer>

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvel::test {

namespace {

// Pointers into `strings` ending with a null pointer, as exec wants them.
std::vector<char*> pointers(QList<QByteArray>& strings) {
    // The pointers refer to the byte arrays' own storage, so the list must outlive the result and
    // stay unchanged.
    std::vector<char*> result;
    for (QByteArray& string : strings)
        result.push_back(string.data());
    result.push_back(nullptr);
    return result;
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

SpawnedProcess::SpawnedProcess(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment) {
    int input[2];
    int output[2];
    int error[2];
    // Without close-on-exec the program would inherit the write end of its own standard input and
    // never see it end.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(error, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);

    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> argumentBytes{path};
    for (const QString& argument : arguments)
        argumentBytes.append(argument.toUtf8());
    QList<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList())
        environmentBytes.append(entry.toUtf8());
    std::vector<char*> argv = pointers(argumentBytes);
    std::vector<char*> envp = pointers(environmentBytes);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), envp.data()) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);

    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    // With the program's ends closed here, the read ends report end of file as soon as no other
    // process holds them open.
    m_input = input[1];
    m_output = output[0];
    m_error = error[0];
}

SpawnedProcess::~SpawnedProcess() {
    closeDescriptor(m_input);
    closeDescriptor(m_output);
    closeDescriptor(m_error);
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void SpawnedProcess::closeInput(const QByteArray& input) {
    // A program that ended early closes the pipe: writing then fails instead of raising
    // SIGPIPE, because MSG_NOSIGNAL does not apply to pipes, so the signal is ignored here.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // A pipe may accept only part of the data, so each write continues where the last one stopped.
    qsizetype written = 0;
    while (m_input >= 0 && written < input.size()) {
        const ssize_t count =
            ::write(m_input, input.constData() + written, size_t(input.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += count;
    }
    std::signal(SIGPIPE, previous);
    closeDescriptor(m_input);
}

bool SpawnedProcess::readSome(int timeoutMs) {
    pollfd streams[2] = {{m_output, POLLIN, 0}, {m_error, POLLIN, 0}};
    if (m_output < 0 && m_error < 0)
        return false;
    // An interrupted poll counts as progress, and so does a timeout, which drains nothing and
    // returns true: callers simply try again. A closed stream is -1 here, which poll skips.
    if (::poll(streams, 2, timeoutMs) < 0)
        return errno == EINTR;
    const auto drain = [](int& descriptor, short events, QByteArray& into) {
        // A hang-up can arrive without POLLIN; the read then returns 0, and that closes the
        // stream.
        if (descriptor < 0 || !(events & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buffer[65536];
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0)
            into.append(buffer, count);
        else if (count == 0 || errno != EINTR)
            closeDescriptor(descriptor);
    };
    drain(m_output, streams[0].revents, m_out);
    drain(m_error, streams[1].revents, m_err);
    return true;
}

bool SpawnedProcess::waitForError(const QByteArray& text) {
    // The whole collected text is searched, so a match split over two reads, or one that came
    // earlier, is found.
    while (!m_err.contains(text)) {
        if (!readSome())
            return false;
    }
    return true;
}

bool SpawnedProcess::waitForEnd(std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit.count()) {
        if (!readSome(static_cast<int>(limit.count() - clock.elapsed())))
            return true;
    }
    return m_output < 0 && m_error < 0;
}

SpawnedProcess::Exit SpawnedProcess::wait() {
    // A program that reads its input to the end would otherwise never finish, and the loop below
    // would wait for it forever.
    closeDescriptor(m_input);
    while (readSome()) {
    }
    Exit exit;
    exit.out = m_out;
    exit.err = m_err;
    if (m_pid <= 0)
        return exit;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The pid may be reused once collected, so it is forgotten before the destructor could signal
    // it. started() is false from here on.
    m_pid = -1;
    exit.normal = WIFEXITED(status);
    exit.code = exit.normal ? WEXITSTATUS(status) : -1;
    return exit;
}

} // namespace quorvel::test
