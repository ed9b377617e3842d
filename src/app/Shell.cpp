#include "app/Shell.h"

#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "app/WindowGeometry.h"
#include "core/AudioGeneratorViewModel.h"
#include "platform/Pause.h"
#include "services/DefaultGeneratorModel.h"
#include "ui/ContentView.h"
#include "ui/Logo.h"
#include "ui/Typography.h"

#include <QApplication>
#include <QScreen>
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

Shell::Shell(AuthenticationViewModel& auth, QObject* parent)
    : QObject(parent)
    , m_auth(auth) {
}

Shell::~Shell() {
    for (const QPointer<MainWindow>& window : std::as_const(m_windows))
        delete window.data();
}

void Shell::prepare() {
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QGuiApplication::setDesktopFileName(desktopFileName);
    applyLightAppearance();
    registerCustomFont();
    QApplication::setWindowIcon(Logo::load().icon());
    QApplication::setQuitOnLastWindowClosed(true);
}

MainWindow* Shell::openWindow(const MainWindow* beside) {
    auto* window = new MainWindow(m_auth);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &MainWindow::newWindowRequested, this, [this, window] { openWindow(window); });
    if (beside != nullptr) {
        window->resize(beside->size());
        window->move(beside->pos() + cascade);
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

void Shell::resumeInterruptedRuns() {
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [] { platform::setLeavingRunsForResume(true); });
    quorvel::resumeInterruptedRuns(this, [this](const QList<RunResumer::Outcome>& outcomes) {
        const bool stored = std::any_of(outcomes.begin(), outcomes.end(),
                                        [](const auto& o) { return !o.result.stored.isEmpty(); });
        if (!stored)
            return;
        for (MainWindow* window : windows()) {
            if (auto* composer = qobject_cast<ContentView*>(window->currentScreen()))
                composer->audioGenerator().loadSavedFiles();
        }
    });
}

} // namespace quorvel
