// One cold start, as the startup benchmark runs it: the process starts, opens its window and
// ends right after the window's first frame has been painted. Built twice: as the program
// opening its sign-in screen (QUORVEL_PROBE_SIGN_IN), and as a plain Qt Widgets window of the
// same size started the same way, the peer the first is measured against.
#ifdef QUORVEL_PROBE_SIGN_IN
#include "accounts/AuthenticationViewModel.h"
#include "app/MainWindow.h"
#include "app/Shell.h"
#endif

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// Ends the application once the watched widget's first paint has gone to the screen.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued: the frame this paint belongs to is finished and flushed first.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
#ifdef QUORVEL_PROBE_SIGN_IN
    quorvel::Shell::prepare();
    quorvel::AuthenticationViewModel auth;
    quorvel::Shell shell(auth);
    const quorvel::MainWindow* window = shell.openWindow();
    const FirstPaint watcher(window->currentScreen());
#else
    QWidget window;
    window.resize(1000, 720);
    window.show();
    const FirstPaint watcher(&window);
#endif
    return QApplication::exec();
}
