#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace quorvel {

class AuthenticationViewModel;
class MainWindow;
class Workspace;

// The windows of the application around the one account session of the process and the one
// workspace (library and runs) that they all show. The first
// window takes the size and position remembered from the last run; a further one (Ctrl+N)
// opens beside the window it was asked from. The application quits when the last window
// closes.
class Shell : public QObject {
    Q_OBJECT

public:
    // With the workspace of the real services, or the one given (tests).
    explicit Shell(AuthenticationViewModel& auth, QObject* parent = nullptr);
    Shell(AuthenticationViewModel& auth, std::unique_ptr<Workspace> workspace,
          QObject* parent = nullptr);
    ~Shell() override;

    // What the application needs before its first window: the light look whatever the
    // desktop's theme, the registered font faces, its name and icon for the desktop. Needs
    // the QApplication. Quiet unless `verbose`, which reports each font face's registration.
    static void prepare(bool verbose = false);

    // Opens and shows a new window; `beside` is the window it opens next to, if any.
    MainWindow* openWindow(const MainWindow* beside = nullptr);
    // Gives `window` the size of `beside` and a place a little below and right of it, both
    // held within the available area of its screen (frame included).
    static void placeBeside(QWidget& window, const QWidget& beside);
    QList<MainWindow*> windows() const;
    Workspace& workspace() const { return *m_workspace; }

    // Finishes, in the background, the runs that a crash or a kill interrupted (their stems go
    // to the users who started them and show in the shared library). Quitting from now on
    // leaves runs in progress to the next start instead of cancelling what was paid for.
    void resumeInterruptedRuns();

private:
    AuthenticationViewModel& m_auth;
    std::unique_ptr<Workspace> m_workspace;
    QList<QPointer<MainWindow>> m_windows;
};

} // namespace quorvel
