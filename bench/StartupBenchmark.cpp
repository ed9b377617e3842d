// Cold start of the window: from starting the process to the end of the first painted frame
// of the sign-in screen, against a minimal Qt Widgets window started the same way (and one
// holding a line of text, which also sets up fonts), and the peak resident memory of each
// process. The probes run alternately, after one unmeasured run of each (which fills the file
// cache: "cold" is a fresh process, not a cold disk). On the display given by DISPLAY or
// WAYLAND_DISPLAY when there is one, else on the offscreen platform. The window runs in a home
// folder of its own, against an auth address that refuses connections, as a signed-out user's first
// start.
#include "bench/ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace quorvel;

namespace {

constexpr int runs = 15;

struct Figures {
    QString name;
    QString program;
    QList<double> seconds;
    QList<double> memory;
    int failures = 0;
};

qint64 monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void measure(Figures& figures, const QString& report) {
    QFile::remove(report);
    const qint64 started = monotonicNanoseconds();
    const bench::ChildRun run = bench::runChild(figures.program, {report});
    QFile file(report);
    if (run.exitCode != 0 || !file.open(QIODevice::ReadOnly)) {
        ++figures.failures;
        return;
    }
    figures.seconds.append(double(file.readAll().toLongLong() - started) / 1e9);
    figures.memory.append(run.peakMemoryMiB);
}

} // namespace

int main() {
    QTemporaryDir home;
    const QByteArray homePath = QFile::encodeName(home.path());
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_CONFIG_HOME", (homePath + "/.config").constData(), 1);
    setenv("SUPABASE_URL", "http://127.0.0.1:9", 1);
    setenv("SUPABASE_ANON_KEY", "bench", 1);
    const bool display =
        qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!display)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const QString report = home.filePath(QStringLiteral("first-frame"));
    QList<Figures> probes{
        {QStringLiteral("sign-in window"), QStringLiteral(STARTUP_PROBE_SIGN_IN)},
        {QStringLiteral("minimal window"), QStringLiteral(STARTUP_PROBE_MINIMAL)},
        {QStringLiteral("window with text"), QStringLiteral(STARTUP_PROBE_LABEL)},
    };
    for (const Figures& probe : probes)
        bench::runChild(probe.program, {report});
    for (int i = 0; i < runs; ++i) {
        for (Figures& probe : probes)
            measure(probe, report);
    }
    for (const Figures& probe : probes) {
        if (probe.seconds.isEmpty()) {
            std::printf("startup: the %s probe failed\n", qPrintable(probe.name));
            return 1;
        }
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("Cold start to the first painted frame, median of %d runs (platform: %s)\n", runs,
                platform.isEmpty() ? "the desktop's" : platform.constData());
    const double ownTime = bench::median(probes[0].seconds);
    const double ownMemory = bench::median(probes[0].memory);
    for (const Figures& probe : probes) {
        const double time = bench::median(probe.seconds);
        const double memory = bench::median(probe.memory);
        std::printf("  %-18s %7.1f ms   peak %6.1f MiB", qPrintable(probe.name), time * 1000,
                    memory);
        if (&probe != &probes[0])
            std::printf("   sign-in is %.2fx the time, %.2fx the memory", ownTime / time,
                        ownMemory / memory);
        std::printf("\n");
    }
    std::printf("  goal: at most 1.5x of the minimal window in each\n");
    return 0;
}
