#pragma once

#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace quorvel {

class AuthenticationViewModel;
class Workspace;

// One window of the application: it shows the sign-in screen while nobody is signed in and
// the composer while somebody is, switching live as the shared session's isAuthenticated
// changes. The screen switched away is destroyed with everything typed into it; one that
// comes back starts fresh. The window never becomes smaller than the shown screen's minimum
// size. Ctrl+N asks for another window of the same session, Ctrl+W closes this one, Ctrl+Q
// asks to quit. Closing remembers the window's size and position.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(AuthenticationViewModel& auth, Workspace& workspace, QWidget* parent = nullptr);

    // The screen shown now.
    QWidget* currentScreen() const { return m_screen; }
    bool showsSignIn() const { return !m_signedIn; }

    // Asked as the window is about to close, however that was asked for: when it answers
    // false the window stays open (the guard has then put a question to the user).
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

signals:
    void newWindowRequested();
    // Ctrl+Q: the application is to quit.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addShortcuts();
    // Puts up the screen for the session's state unless it is already shown.
    void followSession();

    QWidget* makeScreen();

    AuthenticationViewModel& m_auth;
    Workspace& m_workspace;
    QVBoxLayout* m_layout;
    QWidget* m_screen = nullptr;
    bool m_signedIn = false;
    std::function<bool()> m_closeGuard;
};

} // namespace quorvel
