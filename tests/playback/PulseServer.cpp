/*
 * Runs a private pulseaudio with a null sink as a child process and records what is played into
 * that sink. The constructor returns once the server answers pactl, or leaves the reason in
 * m_failure. The socket in m_dir ties the parts together: the server listens there, and the
 * environment given to pactl and parec points to it.
 */
#include "PulseServer.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace quorvel::test {

namespace {
// With the pause after each try this gives about 10 s (100 times 100 ms), plus the time the pactl
// calls take.
constexpr int answerTries = 100;
constexpr int tryMilliseconds = 100;
} // namespace

PulseServer::PulseServer() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        m_failure = QStringLiteral("pulseaudio or pactl is not installed");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All of these point into the test's folder, which keeps the user's own configuration, state
    // and running server out of it.
    for (const char* name :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        environment.insert(QString::fromLatin1(name), m_dir.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(environment);
    // Without daemonizing, the server stays the direct child that m_server watches and ends. -n
    // skips the default startup script, so just the two modules named here are loaded, and the
    // negative idle time keeps the server up while no client is connected.
    QStringList arguments = {
        QStringLiteral("--daemonize=no"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--use-pid-file=no"),
        QStringLiteral("--disable-shm=yes"),
        QStringLiteral("--disallow-exit"),
        QStringLiteral("--log-target=stderr"),
        QStringLiteral("-n"),
        QStringLiteral("--load=module-null-sink sink_name=quorvel_null rate=48000 norewinds=1"),
        QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1")
            .arg(m_dir.filePath(QStringLiteral("native"))),
    };
    // A root user needs to say that this is not the system-wide server.
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--system=no"));
    // The log goes to stderr; merging it lets readAll() below put it into the failure text.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(program, arguments);
    if (!m_server.waitForStarted()) {
        m_failure = QStringLiteral("pulseaudio did not start: %1").arg(m_server.errorString());
        return;
    }
    for (int attempt = 0; attempt < answerTries; ++attempt) {
        // A server that has already exited will not answer, so the remaining tries are skipped.
        if (m_server.state() != QProcess::Running)
            break;
        if (!pactl({QStringLiteral("info")}).isEmpty())
            return;
        QThread::msleep(tryMilliseconds);
    }
    m_server.kill();
    m_server.waitForFinished();
    m_failure = QStringLiteral("pulseaudio did not come up: %1")
                    .arg(QString::fromLocal8Bit(m_server.readAll()).trimmed());
}

PulseServer::~PulseServer() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QByteArray PulseServer::address() const {
    return "unix:" + QFile::encodeName(m_dir.filePath(QStringLiteral("native")));
}

QProcessEnvironment PulseServer::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(address()));
    return environment;
}

// Returns an empty text for every failure, be it a timeout, a crash or a nonzero exit code, so
// callers read empty as "not yet" and try again.
QString PulseServer::pactl(const QStringList& arguments) const {
    QProcess client;
    client.setProcessEnvironment(clientEnvironment());
    client.start(QStringLiteral("pactl"), arguments);
    if (!client.waitForFinished(5000) || client.exitStatus() != QProcess::NormalExit ||
        client.exitCode() != 0) {
        client.kill();
        client.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(client.readAllStandardOutput());
}

bool PulseServer::startRecording(QProcess& recorder, const QString& file) const {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (program.isEmpty() || !m_failure.isEmpty())
        return false;
    recorder.setProcessEnvironment(clientEnvironment());
    // Records the null sink's monitor at the sink's own rate. The file has no header: two channels
    // of 4-byte floats make 8 bytes a frame, 384000 bytes a second.
    recorder.start(program, {QStringLiteral("--device=quorvel_null.monitor"),
                             QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                             QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                             QStringLiteral("--latency-msec=20"), file});
    if (!recorder.waitForStarted())
        return false;
    // Recording once the monitor's stream is there, so that nothing played after this return
    // is missed.
    for (int attempt = 0; attempt < answerTries; ++attempt) {
        if (recorder.state() != QProcess::Running)
            return false;
        // Each recording stream is one line of this list, so any text means that parec is
        // connected.
        if (!pactl({QStringLiteral("list"), QStringLiteral("short"),
                    QStringLiteral("source-outputs")})
                 .trimmed()
                 .isEmpty())
            return true;
        QThread::msleep(tryMilliseconds);
    }
    return false;
}

// Waits for the process to end, so that the recorder no longer writes to the file when the caller
// reads it.
void PulseServer::stopRecording(QProcess& recorder) {
    recorder.terminate();
    if (!recorder.waitForFinished(5000)) {
        recorder.kill();
        recorder.waitForFinished();
    }
}

} // namespace quorvel::test
