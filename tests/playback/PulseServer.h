#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quorvel::test {

// A PulseAudio server of its own for one test or benchmark, with a null sink (a device that
// plays in real time into nothing) and its socket and state in a temporary folder, so that it
// neither needs nor touches a user's sound server. Stopped on destruction.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty once the server answers; otherwise why it could not be started.
    const QString& failure() const { return m_failure; }
    // The value of PULSE_SERVER that reaches it.
    QByteArray address() const;
    // Runs pactl against the server and returns its standard output.
    QString pactl(const QStringList& arguments) const;
    // Starts `recorder` recording what the null sink plays (its monitor) into `file` as raw
    // interleaved 32-bit floating-point stereo at 48 kHz, with parec. False when parec is not
    // installed or does not start.
    bool startRecording(QProcess& recorder, const QString& file) const;
    // Stops a recording started with `startRecording`, once what it has heard is written.
    static void stopRecording(QProcess& recorder);

private:
    QProcessEnvironment clientEnvironment() const;

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_failure;
};

} // namespace quorvel::test
