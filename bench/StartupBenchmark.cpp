// Cold start of the window: from starting the process to the first painted frame of the
// sign-in screen (the process then ends), against a minimal Qt Widgets window started the
// same way, and the peak resident memory of both. Each probe runs as a whole process,
// alternately, after one unmeasured run of each (which fills the file cache: "cold" is a
// fresh process, not a cold disk). On the display given by DISPLAY or WAYLAND_DISPLAY when
// there is one, else on the offscreen platform. The window runs in a home folder of its own,
// against an auth address that refuses connections, as a signed-out user's first start.
#include "bench/ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace quorvel;

namespace {

constexpr int runs = 15;

struct Figures {
    QList<double> seconds;
    QList<double> memory;
    int failures = 0;
};

void measure(const QString& program, Figures& figures) {
    const bench::ChildRun run = bench::runChild(program, {});
    if (run.exitCode != 0) {
        ++figures.failures;
        return;
    }
    figures.seconds.append(run.seconds);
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

    const QString window = QStringLiteral(STARTUP_PROBE_SIGN_IN);
    const QString minimal = QStringLiteral(STARTUP_PROBE_MINIMAL);
    Figures quorvel;
    Figures peer;
    bench::runChild(window, {});
    bench::runChild(minimal, {});
    for (int i = 0; i < runs; ++i) {
        measure(window, quorvel);
        measure(minimal, peer);
    }
    if (quorvel.seconds.isEmpty() || peer.seconds.isEmpty()) {
        std::printf("startup: a probe failed (%d window, %d minimal failures)\n", quorvel.failures,
                    peer.failures);
        return 1;
    }
    const double ownTime = bench::median(quorvel.seconds);
    const double peerTime = bench::median(peer.seconds);
    const double ownMemory = bench::median(quorvel.memory);
    const double peerMemory = bench::median(peer.memory);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("Cold start to the first painted frame, median of %d runs (platform: %s)\n", runs,
                platform.isEmpty() ? "the desktop's" : platform.constData());
    std::printf("  sign-in window    %7.1f ms   peak %6.1f MiB\n", ownTime * 1000, ownMemory);
    std::printf("  minimal window    %7.1f ms   peak %6.1f MiB\n", peerTime * 1000, peerMemory);
    std::printf("  ratio             %7.2fx          %6.2fx   (goal: at most 1.5x each)\n",
                ownTime / peerTime, ownMemory / peerMemory);
    return 0;
}
