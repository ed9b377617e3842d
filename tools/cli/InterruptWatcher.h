#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace quorvel::cli {

// Turns SIGINT (Ctrl-C) and SIGTERM into a Qt signal on the main thread, through a
// self-pipe, so that a run can be stopped in order instead of the process dying mid-write.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

signals:
    void interrupted();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quorvel::cli
