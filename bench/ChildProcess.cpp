/*
 * Starts a program with posix_spawnp, waits for it to end and returns its wall time, peak memory
 * and exit code, with a median to boil repeated figures down to one.
 */
#include "bench/ChildProcess.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace quorvel::bench {

ChildRun runChild(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory, const QString& errorFile) {
    // argv holds bare pointers into these byte arrays, so storage has to outlive the spawn and
    // stay unchanged once they are taken.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray errorPath = QFile::encodeName(errorFile);
    if (!errorFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    ChildRun run;
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Nothing was started, so there is no child to wait for; the caller gets the defaults, 0
    // seconds and exit code -1.
    if (error != 0)
        return run;
    int status = 0;
    rusage usage{};
    // Unlike getrusage(RUSAGE_CHILDREN), whose peak covers every child waited for so far, this
    // gives the usage of this run.
    wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peakMemoryMiB = double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double median(QList<double> figures) {
    if (figures.isEmpty())
        return 0;
    std::sort(figures.begin(), figures.end());
    const qsizetype middle = figures.size() / 2;
    // Sorted 1, 2, 4, 9 has middle 2 and gives (2 + 4) / 2 = 3; with three figures, middle 1 is
    // the answer itself.
    return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

} // namespace quorvel::bench
