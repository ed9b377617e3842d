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
#include <functional>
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

// Ends the application at the end of the first frame painted into `watched` (a widget, or
// the whole application) after which `shows()` holds.
class FirstFrame : public QObject {
public:
    FirstFrame(QObject* watched, QString report, std::function<bool(QObject* painted)> shows)
        : m_report(std::move(report))
        , m_shows(std::move(shows)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            // Looked at once this paint is done.
            QTimer::singleShot(0, this, [this, painted = QPointer(watched)] {
                if (m_seen || painted.isNull() || !m_shows(painted))
                    return;
                m_seen = true;
                reportFrame(m_report);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_report;
    std::function<bool(QObject*)> m_shows;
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
    const bool cards = argc > 2 && qstrcmp(argv[2], "cards") == 0;
    std::unique_ptr<FirstFrame> cardWatcher;
    if (cards) {
        // A library list's viewport has painted cards.
        cardWatcher = std::make_unique<FirstFrame>(qApp, report, [](QObject* painted) {
            const auto* list = qobject_cast<const quorvel::AudioFileListView*>(painted->parent());
            return list != nullptr && list->paintedCardCount() > 0;
        });
    }
    const quorvel::MainWindow* window = shell.openWindow();
    std::unique_ptr<FirstFrame> watcher;
    if (!cards)
        watcher = std::make_unique<FirstFrame>(window->currentScreen(), report,
                                               [](QObject*) { return true; });
#else
    QWidget window;
    window.resize(1000, 720);
#ifdef QUORVEL_PROBE_LABEL
    auto* label = new QLabel(QStringLiteral("Create any sound."), &window);
    label->move(40, 40);
#endif
    window.show();
    const FirstFrame watcher(&window, report, [](QObject*) { return true; });
#endif
    return QApplication::exec();
}
