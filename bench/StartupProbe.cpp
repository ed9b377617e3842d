// One cold start, as the startup benchmark runs it: the process starts, opens its window,
// writes the monotonic clock's time (nanoseconds) of the end of the first painted frame into
// the file named by its argument and quits. Built three times: as the program opening its
// sign-in screen (QUORVEL_PROBE_SIGN_IN), and as two peers started the same way: a plain Qt
// Widgets window of the same size, and the same with one line of text (QUORVEL_PROBE_LABEL),
// which also pays for the font set-up every real window needs.
#ifdef QUORVEL_PROBE_SIGN_IN
#include "accounts/AuthenticationViewModel.h"
#include "app/MainWindow.h"
#include "app/Shell.h"
#endif

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <ctime>

namespace {

// Ends the application once the watched widget's first paint has gone to the screen.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, QString report)
        : m_report(std::move(report)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued: the frame this paint belongs to is finished and flushed first.
            QTimer::singleShot(0, qApp, [this] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                QFile file(m_report);
                if (file.open(QIODevice::WriteOnly))
                    file.write(
                        QByteArray::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec));
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_report;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString report = argc > 1 ? QFile::decodeName(argv[1]) : QString();
#ifdef QUORVEL_PROBE_SIGN_IN
    quorvel::Shell::prepare();
    quorvel::AuthenticationViewModel auth;
    quorvel::Shell shell(auth);
    const quorvel::MainWindow* window = shell.openWindow();
    const FirstPaint watcher(window->currentScreen(), report);
#else
    QWidget window;
    window.resize(1000, 720);
#ifdef QUORVEL_PROBE_LABEL
    auto* label = new QLabel(QStringLiteral("Create any sound."), &window);
    label->move(40, 40);
#endif
    window.show();
    const FirstPaint watcher(&window, report);
#endif
    return QApplication::exec();
}
