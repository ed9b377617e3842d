#include "app/Shell.h"

#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "app/QuitQuestion.h"
#include "app/RunEndNotifier.h"
#include "app/WindowGeometry.h"
#include "app/Workspace.h"
#include "platform/Pause.h"
#include "ui/kit/Logo.h"
#include "ui/kit/Typography.h"

#include <QApplication>
#include <QScreen>
#include <QToolTip>
#include <algorithm>

namespace quorvel {

namespace {

// The desktop entry's name, by which the desktop finds the program's icon and name.
const QString desktopFileName = QStringLiteral("org.quorvel.Quorvel");
// A first window's size: room for the composer and the library beside it.
const QSize firstSize(1000, 720);
// How far a further window stands from the one it was opened from.
const QPoint cascade(28, 28);

} // namespace

void Shell::placeBeside(QWidget& window, const QWidget& beside) {
    const QScreen* screen = beside.screen();
    // The frame the window manager draws around the window, which has to fit too.
    const QSize frame = beside.frameGeometry().size() - beside.geometry().size();
    const QRect room = screen != nullptr ? screen->availableGeometry()
                                         : QRect(beside.pos(), beside.frameGeometry().size());
    const QSize size = beside.size()
                           .boundedTo(room.size() - frame)
                           .expandedTo(window.minimumSizeHint())
                           .expandedTo(QSize(1, 1));
    const QSize outer = size + frame;
    // Down and to the right of the window it was opened from, back to the screen's edge
    // where that would run over it.
    QPoint at = beside.pos() + cascade;
    if (at.x() + outer.width() > room.right() + 1)
        at.setX(room.right() + 1 - outer.width());
    if (at.y() + outer.height() > room.bottom() + 1)
        at.setY(room.bottom() + 1 - outer.height());
    at.setX(std::max(at.x(), room.left()));
    at.setY(std::max(at.y(), room.top()));
    window.resize(size);
    window.move(at);
}

Shell::Shell(AuthenticationViewModel& auth, QObject* parent)
    : Shell(auth, std::make_unique<Workspace>(auth), parent) {
}

Shell::Shell(AuthenticationViewModel& auth, std::unique_ptr<Workspace> workspace, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_workspace(std::move(workspace)) {
    new RunEndNotifier(m_workspace->runs(), DesktopNotifier(), this);
}

Shell::~Shell() {
    // The windows' screens read the workspace while they go.
    for (const QPointer<MainWindow>& window : std::as_const(m_windows))
        delete window.data();
}

void Shell::prepare(bool verbose) {
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QGuiApplication::setDesktopFileName(desktopFileName);
    applyLightAppearance();
    // A start where all is well prints nothing; a face that is missing is drawn in the
    // stand-in face, and said so only when asked.
    registerCustomFont(verbose);
    // What the screens do not draw themselves (tooltips, the text fields' own menus, message
    // boxes) is in the screens' face too, not the platform's default one.
    QApplication::setFont(openRunde(12, QFont::Normal));
    QToolTip::setFont(openRunde(11, QFont::Normal));
    QApplication::setWindowIcon(Logo::load().icon());
    QApplication::setQuitOnLastWindowClosed(true);
}

MainWindow* Shell::openWindow(const MainWindow* beside) {
    auto* window = new MainWindow(m_auth, *m_workspace);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &MainWindow::newWindowRequested, this, [this, window] { openWindow(window); });
    connect(window, &MainWindow::quitRequested, this, [this, window] { quit(*window); });
    window->setCloseGuard([this, window] { return mayClose(*window); });
    if (beside != nullptr) {
        placeBeside(*window, *beside);
    } else if (!windowGeometry::restore(*window)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize room = screen != nullptr ? screen->availableSize() : firstSize;
        window->resize(firstSize.boundedTo(room).expandedTo(window->minimumSizeHint()));
    }
    m_windows.removeAll(nullptr);
    m_windows.append(window);
    window->show();
    return window;
}

QList<MainWindow*> Shell::windows() const {
    QList<MainWindow*> open;
    for (const QPointer<MainWindow>& window : m_windows) {
        if (window)
            open.append(window.data());
    }
    return open;
}

bool Shell::mayClose(MainWindow& window) {
    if (m_stoppingRuns || !m_workspace->runs().hasRunsInProgress())
        return true;
    // Another window shows the runs as they go on.
    const QList<MainWindow*> open = windows();
    if (std::any_of(open.begin(), open.end(), [&window](const MainWindow* other) {
            return other != &window && other->isVisible();
        }))
        return true;
    askBeforeQuitting(window);
    return false;
}

void Shell::quit(MainWindow& from) {
    if (!m_stoppingRuns && m_workspace->runs().hasRunsInProgress()) {
        askBeforeQuitting(from);
        return;
    }
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

QuitQuestion* Shell::quitQuestion() const {
    return m_question;
}

void Shell::askBeforeQuitting(MainWindow& over) {
    // One question at a time: asking again brings the open one forward.
    if (m_question) {
        m_question->raise();
        m_question->activateWindow();
        return;
    }
    m_question = new QuitQuestion(&over, m_workspace->runs().runsInFlight(),
                                  m_workspace->runs().runsWaiting());
    connect(m_question, &QuitQuestion::stopAndQuitChosen, this, &Shell::stopRunsAndQuit);
    m_question->open();
}

void Shell::stopRunsAndQuit() {
    m_stoppingRuns = true;
    m_workspace->runs().stopAll();
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void Shell::resumeInterruptedRuns() {
    // A stop the user chose with Stop and Quit cancels the runs as Stop does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_stoppingRuns)
            platform::setLeavingRunsForResume(true);
    });
    m_workspace->resumeInterruptedRuns();
}

} // namespace quorvel
