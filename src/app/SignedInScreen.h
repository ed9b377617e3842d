#pragma once

#include <QWidget>
#include <memory>

namespace quorvel {

class AudioGeneratorViewModel;
class AuthenticationViewModel;
class ContentView;
class GenerationRuns;
class HeaderBar;
class LibraryPane;
class Player;
class SoundLibraryModel;
class Workspace;

// The screen a window shows while somebody is signed in: the header bar (logo, title, the
// account group) over the composer (ContentView, exactly 480 wide) beside the library pane.
// It owns, for exactly its own life, the composer model (on the application's shared library
// and runs) and the Player both panes play through; it hands the session's e-mail address to
// the header and, once the screen has come into view, to the model; it calls sign-out.
//
// From the keyboard, Tab visits the composer (description, tempo, key grid, parts, take
// section, Create), the library pane (its header's controls, then the list) and Sign Out, in
// that order; Ctrl+R makes the current card's sound again (else the newest one's). A click
// that no control takes drops the keyboard focus, which the screen itself then holds.
//
// The screen paints the surfaces behind its parts in one pass (backdrop, the header bar with
// its shadow and rule, the composer column's gradient and glows, the divider), so that each
// shadow falls where it belongs; the library pane paints its own.
class SignedInScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 920;
    static constexpr int minimumHeight = 680;

    SignedInScreen(AuthenticationViewModel& auth, SoundLibraryModel& library, GenerationRuns& runs,
                   QWidget* parent = nullptr);
    ~SignedInScreen() override;

    AudioGeneratorViewModel& audioGenerator() const { return *m_audioGenerator; }
    Player& player() const { return *m_player; }
    HeaderBar* headerBar() const { return m_header; }
    ContentView* composer() const { return m_composer; }
    LibraryPane* libraryPane() const { return m_library; }

    // The controls Tab visits, in order (visible and enabled ones only).
    QList<QWidget*> focusOrder() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The Tab stops in order, with `alsoThis` in its place even when it is no stop.
    QList<QWidget*> tabStops(const QWidget* alsoThis) const;
    void releaseFocus();
    void againPressed();
    void sessionEmailChanged();

    AuthenticationViewModel& m_auth;
    std::unique_ptr<AudioGeneratorViewModel> m_audioGenerator;
    std::unique_ptr<Player> m_player;
    bool m_appeared = false;

    HeaderBar* m_header = nullptr;
    ContentView* m_composer = nullptr;
    QWidget* m_divider = nullptr;
    LibraryPane* m_library = nullptr;
};

// The signed-in screen of a window, on the workspace's shared library and runs.
QWidget* makeSignedInScreen(AuthenticationViewModel& auth, Workspace& workspace, QWidget* parent);

} // namespace quorvel
