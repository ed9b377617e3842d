// A whole generation from the command line: `quorvel-cli generate` of a 30 s sound with all
// four stems, against the same exchange made by a shell script with curl and sox
// (generate_with_curl.sh), both against the development server on loopback with no service
// time (every prediction ends on its first poll; the client's pause between polls is
// 50 ms). A third side is the companion with its analysis module out of reach, so that the
// tempo is not measured: the share of that work in the time and the memory. Each run starts
// with a fresh library folder. The sides take turns, the order rotated every round, after
// one unmeasured run of each (which fills the file cache); the benchmark prints the median
// wall time of each, the ratio app/script and the peak resident memory of each side (the
// script's is its largest process: bash, curl or sox).
//
// Then one run of each with only the drums chosen, counting the stem downloads in the
// server's request log, and a timeline of one more run of each: when each request was
// answered and each line of progress came, from the start of the process.
//
// BENCH_GENERATE_ROUNDS sets the number of measured rounds (default 5).
#include "bench/ChildProcess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace quorvel;

namespace {

constexpr int defaultRounds = 5;
constexpr double goalRatio = 1.1;
constexpr double goalMemoryMiB = 48;
const QString description = QStringLiteral("dark techno");
const QStringList allStems = {QStringLiteral("vocals"), QStringLiteral("drums"),
                              QStringLiteral("bass"), QStringLiteral("other")};

void setVariable(const char* name, const QString& value) {
    setenv(name, QFile::encodeName(value).constData(), 1);
}

// The development server as a process of its own, its request log ("GET /path 200" a line)
// in a file that is read from where the last reading stopped.
class Server {
public:
    explicit Server(const QString& folder)
        : m_log(folder + QStringLiteral("/server.log")) {
        const QString environment = folder + QStringLiteral("/server.env");
        m_process.setStandardOutputFile(m_log);
        m_process.setStandardErrorFile(folder + QStringLiteral("/server.err"));
        m_process.start(QStringLiteral(QUORVEL_DEVSERVER_PATH),
                        {QStringLiteral("--processing-polls"), QStringLiteral("0"),
                         QStringLiteral("--client-pause"), QStringLiteral("50"),
                         QStringLiteral("--data"), folder + QStringLiteral("/server-data"),
                         QStringLiteral("--env-file"), environment});
        for (int wait = 0; wait < 3000 && !QFile::exists(environment); ++wait) {
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(10);
        }
        QFile file(environment);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // "export NAME='value'" lines; the values hold no quote of their own.
        static const QRegularExpression line(QStringLiteral("^export (\\w+)='([^']*)'$"),
                                             QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
            const auto variable = match.next();
            setVariable(variable.captured(1).toLatin1().constData(), variable.captured(2));
            m_ready = true;
        }
        skipLog();
    }

    ~Server() {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
    }

    bool ready() const { return m_ready; }

    // The log's lines since the last call.
    QStringList newLines() {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset))
            return {};
        QByteArray bytes = file.readAll();
        bytes.truncate(bytes.lastIndexOf('\n') + 1); // a line still being written waits
        m_offset += bytes.size();
        return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
    }

    void skipLog() { newLines(); }

private:
    QProcess m_process;
    QString m_log;
    qint64 m_offset = 0;
    bool m_ready = false;
};

// The file names of the outputs fetched in these log lines ("vocals.wav", "output.wav").
QStringList downloads(const QStringList& lines) {
    static const QRegularExpression output(QStringLiteral("^GET /outputs/[^/]+/([^ ]+) 200$"));
    QStringList names;
    for (const QString& line : lines) {
        if (const auto match = output.match(line); match.hasMatch())
            names.append(match.captured(1));
    }
    return names;
}

// One run's own home: the library, downloads, journal and caches start empty; the
// configuration (with the signed-in session) is shared.
QString freshHome(const QString& root, const QString& name) {
    static int count = 0;
    const QString home = root + QStringLiteral("/%1-%2").arg(name).arg(++count);
    QDir().mkpath(home + QStringLiteral("/tmp"));
    setVariable("HOME", home);
    setVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setVariable("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    setVariable("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setVariable("TMPDIR", home + QStringLiteral("/tmp"));
    return home;
}

int wavFilesIn(const QString& folder) {
    return int(QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files).size());
}

struct Peer {
    QString program;
    QStringList arguments;
    QString stored; // the folder the stems land in, below the run's home
    // For the app, QUORVEL_ANALYSIS_MODULE; a path of no file leaves the tempo unmeasured.
    QString analysisModule;
};

struct Side {
    QString name;
    Peer peer;
    QList<double> seconds;
    QList<double> memory;
};

// The run's own home and the peer's environment.
QString prepare(const QString& root, const QString& name, Peer& peer) {
    const QString home = freshHome(root, name);
    peer.arguments.replaceInStrings(QStringLiteral("OUT"), home + u'/' + peer.stored);
    if (peer.analysisModule.isEmpty())
        unsetenv("QUORVEL_ANALYSIS_MODULE");
    else
        setVariable("QUORVEL_ANALYSIS_MODULE", peer.analysisModule);
    return home;
}

Peer appRun(const QString& stems) {
    return {QStringLiteral(QUORVEL_CLI_PATH),
            {QStringLiteral("generate"), description, QStringLiteral("--bpm"),
             QStringLiteral("128"), QStringLiteral("--key"), QStringLiteral("F#m"),
             QStringLiteral("--stems"), stems},
            QStringLiteral("Documents/Quorvel")};
}

Peer scriptRun(const QString& prompt, const QString& stems) {
    return {QStringLiteral("bash"),
            {QStringLiteral(GENERATE_WITH_CURL), prompt, stems, QStringLiteral("OUT")},
            QStringLiteral("out")};
}

struct Outcome {
    bench::ChildRun run;
    QStringList fetched;
    int stored = 0;
};

// Runs one peer in a fresh home and checks that it stored a stem per chosen one.
std::optional<Outcome> runPeer(Server& server, const QString& root, const QString& name, Peer peer,
                               int chosen) {
    const QString home = prepare(root, name, peer);
    server.skipLog();
    const QString errors = home + QStringLiteral("/stderr");
    Outcome outcome;
    outcome.run = bench::runChild(peer.program, peer.arguments, {}, errors);
    QThread::msleep(20); // the server logs a request once it has answered it
    outcome.fetched = downloads(server.newLines());
    outcome.stored = wavFilesIn(home + u'/' + peer.stored);
    if (outcome.run.exitCode == 0 && outcome.stored == chosen)
        return outcome;
    QFile file(errors);
    const QByteArray said = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::printf("generate: the %s run failed (exit %d, %d of %d stems stored):\n%s\n",
                qPrintable(name), outcome.run.exitCode, outcome.stored, chosen, said.constData());
    return std::nullopt;
}

bool measure(Server& server, const QString& root, Side& side) {
    const auto outcome = runPeer(server, root, side.name, side.peer, int(allStems.size()));
    if (!outcome)
        return false;
    side.seconds.append(outcome->run.seconds);
    side.memory.append(outcome->run.peakMemoryMiB);
    return true;
}

// The resident memory of process `pid` now, in MiB; 0 once it is gone.
double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs the peer once more, reading its standard error and the server's log as they grow,
// and prints when each line came, with the resident memory of the peer's first process then
// (the app's own; for the script, bash's, which says little).
void printTimeline(Server& server, const QString& root, const QString& name, Peer peer) {
    prepare(root, name, peer);
    server.skipLog();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QElapsedTimer clock;
    clock.start();
    process.start(peer.program, peer.arguments);
    const qint64 pid = process.processId();
    struct Event {
        double at;
        double memory;
        QString line;
    };
    QList<Event> events;
    QByteArray pending;
    double peak = 0;
    double peakAt = 0;
    auto collect = [&] {
        const double at = double(clock.nsecsElapsed()) / 1e6;
        const double memory = residentMiB(pid);
        if (memory > peak) {
            peak = memory;
            peakAt = at;
        }
        for (const QString& line : server.newLines())
            events.append({at, memory, QStringLiteral("server   ") + line});
        pending += process.readAllStandardError();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            events.append(
                {at, memory, QStringLiteral("progress ") + QString::fromUtf8(pending.left(end))});
    };
    while (!process.waitForFinished(2))
        collect();
    const double ended = double(clock.nsecsElapsed()) / 1e6;
    QThread::msleep(20);
    collect();
    std::printf("\n%s, one run (ms from its start, resident MiB; each line as seen, within "
                "~2 ms):\n",
                qPrintable(name));
    for (const Event& event : events)
        std::printf("  %8.1f %6.1f  %s\n", event.at, event.memory, qPrintable(event.line));
    std::printf("  %8.1f         exit %d; the most resident memory seen: %.1f MiB at %.1f ms\n",
                ended, process.exitCode(), peak, peakAt);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = qEnvironmentVariableIsSet("BENCH_GENERATE_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("BENCH_GENERATE_ROUNDS"))
                           : defaultRounds;
    QTemporaryDir scratch;
    const QString root = scratch.path();
    setVariable("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    // No Config.plist of an installed copy: the server's environment is all there is.
    setVariable("QUORVEL_RESOURCES", root + QStringLiteral("/none"));
    freshHome(root, QStringLiteral("setup"));

    Server server(root);
    if (!server.ready()) {
        std::printf("generate: the development server did not start\n");
        return 1;
    }
    QProcess signUp;
    signUp.start(QStringLiteral(QUORVEL_CLI_PATH),
                 {QStringLiteral("sign-up"), QStringLiteral("--email"),
                  QStringLiteral("bench@quorvel.local"), QStringLiteral("--password-stdin")});
    signUp.write("bench password\n");
    signUp.closeWriteChannel();
    QProcess dryRun;
    dryRun.start(QStringLiteral(QUORVEL_CLI_PATH),
                 appRun(QStringLiteral("drums")).arguments << QStringLiteral("--dry-run"));
    if (!signUp.waitForFinished(60'000) || signUp.exitCode() != 0 ||
        !dryRun.waitForFinished(60'000) || dryRun.exitCode() != 0) {
        std::printf("generate: signing up or composing the prompt failed:\n%s%s\n",
                    signUp.readAllStandardError().constData(),
                    dryRun.readAllStandardError().constData());
        return 1;
    }
    // The script sends the very prompt the companion composes.
    const QString prompt = QString::fromUtf8(dryRun.readAllStandardOutput()).trimmed();
    const QString stems = allStems.join(u',');
    const Peer app = appRun(stems);
    const Peer script = scriptRun(prompt, stems);
    Peer unmeasured = app;
    unmeasured.analysisModule = root + QStringLiteral("/no-analysis-module");
    QList<Side> sides{{QStringLiteral("quorvel-cli"), app, {}, {}},
                      {QStringLiteral("curl+sox"), script, {}, {}},
                      {QStringLiteral("quorvel-cli, tempo not measured"), unmeasured, {}, {}}};
    for (const Side& side : sides) {
        if (!runPeer(server, root, side.name, side.peer, int(allStems.size())))
            return 1;
    }
    // Each round starts with the next side, so that none always follows the same one.
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < sides.size(); ++i) {
            if (!measure(server, root, sides[(round + i) % sides.size()]))
                return 1;
        }
    }

    std::printf("Generate a 30 s sound, all 4 stems, against the development server with no "
                "service time\n(prompt \"%s\"; median of %d rounds, the order rotated every "
                "round)\n",
                qPrintable(prompt), rounds);
    for (const Side& side : sides) {
        std::printf("  %-32s %8.1f ms  (min %.1f, max %.1f)   peak %6.1f MiB (max %.1f)\n",
                    qPrintable(side.name), bench::median(side.seconds) * 1000,
                    *std::min_element(side.seconds.begin(), side.seconds.end()) * 1000,
                    *std::max_element(side.seconds.begin(), side.seconds.end()) * 1000,
                    bench::median(side.memory),
                    *std::max_element(side.memory.begin(), side.memory.end()));
    }
    const Side& appSide = sides[0];
    const Side& scriptSide = sides[1];
    std::printf("  app/script: %.2fx the time (goal: at most %.1fx); app peak memory %.1f MiB "
                "(goal: at most %.0f MiB)\n",
                bench::median(appSide.seconds) / bench::median(scriptSide.seconds), goalRatio,
                bench::median(appSide.memory), goalMemoryMiB);
    std::printf("  (the app measures the tempo on a worker of its own while the sound is uploaded\n"
                "  and separated; the last side leaves that out, to show its share)\n");

    std::printf("\nOnly the chosen stems are fetched (--stems drums), outputs downloaded:\n");
    for (const auto& [name, peer] :
         {std::pair{appSide.name, appRun(QStringLiteral("drums"))},
          std::pair{scriptSide.name, scriptRun(prompt, QStringLiteral("drums"))}}) {
        const auto outcome = runPeer(server, root, name, peer, 1);
        if (!outcome)
            return 1;
        QStringList fetchedStems = outcome->fetched;
        fetchedStems.removeAll(QStringLiteral("output.wav"));
        std::printf("  %-12s %s (stems: %s)\n", qPrintable(name),
                    qPrintable(outcome->fetched.join(QStringLiteral(", "))),
                    fetchedStems == QStringList{QStringLiteral("drums.wav")}
                        ? "only the chosen one"
                        : "NOT only the chosen one");
    }

    printTimeline(server, root, appSide.name, app);
    printTimeline(server, root, scriptSide.name, script);
    return 0;
}
