#include "app/MainWindow.h"

#include "accounts/AuthenticationViewModel.h"
#include "app/SignedInScreen.h"
#include "app/WindowGeometry.h"
#include "ui/kit/Accessibility.h"
#include "ui/signin/SignInView.h"

#include <QAction>
#include <QCloseEvent>
#include <QVBoxLayout>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(MainWindow, accessibility::WindowAccessible)

MainWindow::MainWindow(AuthenticationViewModel& auth, Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_workspace(workspace)
    , m_layout(new QVBoxLayout(this)) {
    setWindowTitle(QStringLiteral("Quorvel"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The layout hands the shown screen's minimum size on to the window.
    m_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    addShortcuts();
    m_signedIn = m_auth.isAuthenticated();
    m_screen = makeScreen();
    m_layout->addWidget(m_screen);
    connect(&m_auth, &AuthenticationViewModel::isAuthenticatedChanged, this,
            &MainWindow::followSession);
}

void MainWindow::addShortcuts() {
    auto add = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { emit newWindowRequested(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { emit quitRequested(); });
}

void MainWindow::followSession() {
    // The session announces every assignment, also one that changes nothing.
    if (m_auth.isAuthenticated() == m_signedIn)
        return;
    m_signedIn = m_auth.isAuthenticated();
    QWidget* old = m_screen;
    m_screen = makeScreen();
    // The layout hands back the old screen's item, which is ours to delete.
    delete m_layout->replaceWidget(old, m_screen);
    old->hide();
    // Later rather than now: the change may be announced from inside the old screen's work.
    old->deleteLater();
    m_screen->show();
}

QWidget* MainWindow::makeScreen() {
    return m_signedIn ? makeSignedInScreen(m_auth, m_workspace, this)
                      : static_cast<QWidget*>(new SignInView(m_auth, this));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    windowGeometry::remember(*this);
    event->accept();
}

} // namespace quorvel
