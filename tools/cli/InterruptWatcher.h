#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace quorvel::cli {

// Turns SIGINT (Ctrl-C), SIGTERM and SIGHUP into a Qt signal on the main thread, through a
// self-pipe, so that a run can be stopped in order instead of the process dying mid-write.
// Only SIGINT is a person's stop; the others come from the system (a logout, a shutdown, a
// closed terminal, `timeout`), after which a run is left to be resumed.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

    // Whether `signal` is the user's own stop (Ctrl-C).
    static bool isPersonsStop(int signal);

signals:
    void interrupted(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quorvel::cli
