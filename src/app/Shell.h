#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace quorvel {

class AuthenticationViewModel;
class MainWindow;

// The windows of the application around the one account session of the process. The first
// window takes the size and position remembered from the last run; a further one (Ctrl+N)
// opens beside the window it was asked from. The application quits when the last window
// closes.
class Shell : public QObject {
    Q_OBJECT

public:
    explicit Shell(AuthenticationViewModel& auth, QObject* parent = nullptr);
    ~Shell() override;

    // What the application needs before its first window: the light look whatever the
    // desktop's theme, the registered font faces, its name and icon for the desktop. Needs
    // the QApplication.
    static void prepare();

    // Opens and shows a new window; `beside` is the window it opens next to, if any.
    MainWindow* openWindow(const MainWindow* beside = nullptr);
    QList<MainWindow*> windows() const;

    // Finishes, in the background, the runs that a crash or a kill interrupted (their stems go
    // to the users who started them), and has every window that shows a library read it again
    // when stems were stored. Quitting from now on leaves runs in progress to the next start
    // instead of cancelling what was paid for.
    void resumeInterruptedRuns();

private:
    AuthenticationViewModel& m_auth;
    QList<QPointer<MainWindow>> m_windows;
};

} // namespace quorvel
