// One cold start, as the startup benchmark runs it: the process starts, opens its window,
// writes the monotonic clock's time (nanoseconds) of the end of the first painted frame into
// the file named by its argument and quits. Built three times: as the program opening its
// sign-in screen (QUORVEL_PROBE_SIGN_IN), and as two peers started the same way: a plain Qt
// Widgets window of the same size, and the same with one line of text (QUORVEL_PROBE_LABEL),
// which also pays for the font set-up every real window needs. The program's probe given
// "cards" as its second argument waits instead for the first frame of the library list that
// shows cards (a start with a stored session and a listed library).
#ifdef QUORVEL_PROBE_SIGN_IN
#include "accounts/AuthenticationViewModel.h"
#include "app/MainWindow.h"
#include "app/Shell.h"
#include "ui/library/AudioFileListView.h"
#endif

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <memory>

namespace {

// The time of the end of the frame being painted, written into `report`; then the end.
void reportFrame(const QString& report) {
    // Queued: the frame this paint belongs to is finished and flushed first.
    QTimer::singleShot(0, qApp, [report] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        QFile file(report);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec));
        QCoreApplication::quit();
    });
}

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
            reportFrame(m_report);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_report;
    bool m_seen = false;
};

#ifdef QUORVEL_PROBE_SIGN_IN
// Ends the application once a library list has painted a frame with cards.
class FirstCards : public QObject {
public:
    explicit FirstCards(QString report)
        : m_report(std::move(report)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen && watched->parent() != nullptr) {
            if (auto* list = qobject_cast<quorvel::AudioFileListView*>(watched->parent())) {
                // Looked at once this paint is done.
                QTimer::singleShot(0, this, [this, list = QPointer(list)] {
                    if (m_seen || list.isNull() || list->paintedCardCount() == 0)
                        return;
                    m_seen = true;
                    reportFrame(m_report);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_report;
    bool m_seen = false;
};
#endif

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString report = argc > 1 ? QFile::decodeName(argv[1]) : QString();
#ifdef QUORVEL_PROBE_SIGN_IN
    quorvel::Shell::prepare();
    quorvel::AuthenticationViewModel auth;
    quorvel::Shell shell(auth);
    const bool cards = argc > 2 && qstrcmp(argv[2], "cards") == 0;
    std::unique_ptr<FirstCards> cardWatcher;
    if (cards)
        cardWatcher = std::make_unique<FirstCards>(report);
    const quorvel::MainWindow* window = shell.openWindow();
    std::unique_ptr<FirstPaint> watcher;
    if (!cards)
        watcher = std::make_unique<FirstPaint>(window->currentScreen(), report);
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
