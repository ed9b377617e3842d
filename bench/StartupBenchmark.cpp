// Cold start of the window: from starting the process to the end of the first painted frame
// of the sign-in screen, against a minimal Qt Widgets window started the same way (and one
// holding a line of text, which also sets up fonts), and the peak resident memory of each
// process. The probes run alternately, after one unmeasured run of each (which fills the file
// cache: "cold" is a fresh process, not a cold disk). On the display given by DISPLAY or
// WAYLAND_DISPLAY when there is one, else on the offscreen platform. The window runs in a home
// folder of its own, against an auth address that refuses connections, as a signed-out user's first
// start. Then the start of a signed-in user (a stored session) with a library of 1,000 sounds,
// to the first frame of the list with cards, against the sign-in window.
#include "accounts/AuthClient.h"
#include "accounts/AuthSession.h"
#include "accounts/UserDefaultsLocalStorage.h"
#include "bench/ChildProcess.h"
#include "bench/LinkedLibrary.h"
#include "platform/AudioWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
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
    QStringList extraArguments;
    // The home folder the probe runs in.
    QString home;
    QList<double> seconds;
    QList<double> memory;
    int failures = 0;
};

qint64 monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void useHome(const QString& home) {
    const QByteArray path = QFile::encodeName(home);
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
}

void measure(Figures& figures, const QString& report) {
    QFile::remove(report);
    useHome(figures.home);
    const qint64 started = monotonicNanoseconds();
    const bench::ChildRun run =
        bench::runChild(figures.program, QStringList{report} + figures.extraArguments);
    QFile file(report);
    if (run.exitCode != 0 || !file.open(QIODevice::ReadOnly)) {
        ++figures.failures;
        return;
    }
    figures.seconds.append(double(file.readAll().toLongLong() - started) / 1e9);
    figures.memory.append(run.peakMemoryMiB);
}

// A home folder whose user is signed in (a session that has not expired, so its start asks
// the account service nothing) with `library`'s sounds in its sound folder.
void signInHome(const QString& home, const bench::LinkedLibrary& library) {
    useHome(home);
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QFile::link(library.folder, home + QStringLiteral("/Documents/Quorvel"));
    AuthSession session;
    session.accessToken = QStringLiteral("bench-access-token");
    session.tokenType = QStringLiteral("bearer");
    session.expiresIn = 3600 * 24;
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + session.expiresIn;
    session.refreshToken = QStringLiteral("bench-refresh-token");
    session.user = AuthUser{QStringLiteral("bench-user"), bench::libraryUser};
    UserDefaultsLocalStorage().store(
        AuthClient::storageKeyFor(QUrl(QString::fromLatin1(qgetenv("SUPABASE_URL")))),
        session.toStoredBytes());
}

} // namespace

int main() {
    QTemporaryDir home;
    QTemporaryDir signedInHome;
    setenv("SUPABASE_URL", "http://127.0.0.1:9", 1);
    setenv("SUPABASE_ANON_KEY", "bench", 1);
    const bool display =
        qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (!display)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const bench::LinkedLibrary library(1000, [](const QString& path) {
        platform::AudioWriter writer(path, 48000, 2);
        writer.write(platform::SampleBuffer(2, 4800), 0, 4800);
        writer.close();
    });
    signInHome(signedInHome.path(), library);

    const QString report = home.filePath(QStringLiteral("first-frame"));
    QList<Figures> probes{
        {QStringLiteral("sign-in window"), QStringLiteral(STARTUP_PROBE_SIGN_IN), {}, home.path()},
        {QStringLiteral("minimal window"), QStringLiteral(STARTUP_PROBE_MINIMAL), {}, home.path()},
        {QStringLiteral("window with text"), QStringLiteral(STARTUP_PROBE_LABEL), {}, home.path()},
        {QStringLiteral("signed in, 1,000"),
         QStringLiteral(STARTUP_PROBE_SIGN_IN),
         {QStringLiteral("cards")},
         signedInHome.path()},
    };
    for (Figures& probe : probes) {
        useHome(probe.home);
        bench::runChild(probe.program, QStringList{report} + probe.extraArguments);
    }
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
        if (&probe == &probes[3])
            std::printf("   to the first frame with cards: %.2fx the sign-in window's time, "
                        "%.2fx its memory",
                        time / ownTime, memory / ownMemory);
        else if (&probe != &probes[0])
            std::printf("   sign-in is %.2fx the time, %.2fx the memory", ownTime / time,
                        ownMemory / memory);
        // A run that crashed or drew no frame is left out of the figures, and said.
        if (probe.failures > 0)
            std::printf("   (%d of %d runs failed)", probe.failures, runs);
        std::printf("\n");
    }
    std::printf("  goal: the sign-in window at most 1.5x the window with text in each; the "
                "signed-in start with 1,000 sounds at most 2x the sign-in window\n");
    return 0;
}
