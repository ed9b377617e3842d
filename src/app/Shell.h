#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace quorvel {

class AuthenticationViewModel;
class MainWindow;
class QuitQuestion;
class Workspace;

// The windows of the application around the one account session of the process and the one
// workspace (library and runs) that they all show. The first
// window takes the size and position remembered from the last run; a further one (Ctrl+N)
// opens beside the window it was asked from. The application quits when the last window
// closes, or on Ctrl+Q; while a sound is still being made it first asks whether to stop it
// and quit (see QuitQuestion): Keep Making keeps the run and the window. A run that ends while
// no window is active is told to the desktop (see RunEndNotifier).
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

    // Closes every window and quits (Ctrl+Q in `from`), after asking over `from` when a sound
    // is still being made.
    void quit(MainWindow& from);
    // The question put over a window, while it waits for an answer.
    QuitQuestion* quitQuestion() const;

    // Finishes, in the background, the runs that a crash or a kill interrupted (their stems go
    // to the users who started them and show in the shared library). Quitting from now on
    // leaves runs in progress to the next start instead of cancelling what was paid for.
    void resumeInterruptedRuns();

private:
    // Whether `window` may close now: yes, unless it is the last one while a sound is being
    // made, which is then asked about over it.
    bool mayClose(MainWindow& window);
    void askBeforeQuitting(MainWindow& over);
    void stopRunsAndQuit();

    AuthenticationViewModel& m_auth;
    std::unique_ptr<Workspace> m_workspace;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<QuitQuestion> m_question;
    // The user chose Stop and Quit: the windows close without asking, and the runs' stop is
    // the user's own (their predictions are cancelled, as Stop does).
    bool m_stoppingRuns = false;
};

} // namespace quorvel
