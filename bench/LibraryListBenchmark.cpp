// The library list with 10,000 sounds against the same list with 10: time from showing the
// list to its first painted frame, the paint time of one screenful while scrolling (median
// and 99th percentile, at 1x and 2x), the time until every length is known, and the heap the
// listed library takes against the bytes of its sidecars. Prints figures; never fails on a
// time. Runs on the offscreen platform.
#include "bench/LinkedLibrary.h"
#include "core/AudioFileListModel.h"
#include "core/SoundLibraryModel.h"
#include "core/SoundQuery.h"
#include "platform/AudioWriter.h"
#include "player/Player.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryHeader.h"
#include "ui/library/LibrarySearchField.h"
#include "ui/library/PeakStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <vector>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

// A list that notes when it has painted.
class TimedListView : public AudioFileListView {
public:
    using AudioFileListView::AudioFileListView;
    bool painted = false;

protected:
    void paintEvent(QPaintEvent* event) override {
        AudioFileListView::paintEvent(event);
        painted = true;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Milliseconds from show() to the end of the first paint, median of `runs` fresh lists.
double showToFirstFrame(SoundLibraryModel& model, int runs) {
    std::vector<double> times;
    AudioFileListModel list(&model);
    for (int run = 0; run < runs + 1; ++run) {
        Player player;
        LibraryActions actions(&list, player);
        PeakStore peaks;
        TimedListView view(actions, &peaks);
        view.resize(480, 800);
        QElapsedTimer clock;
        clock.start();
        view.show();
        while (!view.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (run > 0) // the first run warms the fonts and the shadow cache
            times.push_back(clock.nsecsElapsed() / 1e6);
        view.hide();
    }
    return median(times);
}

// Share of one core the GUI thread spends while an empty list shows its bars, over `seconds`
// of an otherwise idle window: the active window (the bars move), or a window left in the
// background behind another one (they hold still).
double emptyStateIdleShare(SoundLibraryModel& model, int seconds, bool active) {
    AudioFileListModel list(&model);
    Player player;
    LibraryActions actions(&list, player);
    PeakStore peaks;
    AudioFileListView view(actions, &peaks);
    view.resize(480, 800);
    view.show();
    view.activateWindow();
    if (!QTest::qWaitForWindowActive(&view))
        std::fprintf(stderr, "the list's window did not become active\n");
    QWidget other;
    if (!active) {
        other.show();
        other.activateWindow();
        if (!QTest::qWaitForWindowActive(&other))
            std::fprintf(stderr, "the other window did not become active\n");
    }
    QTest::qWait(500); // the first frames, fonts and caches
    const double cpuStart = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    return (threadCpuMs() - cpuStart) / clock.elapsed() * 100;
}

void scrollPaints(SoundLibraryModel& model, qreal ratio) {
    AudioFileListModel list(&model);
    Player player;
    LibraryActions actions(&list, player);
    PeakStore peaks;
    AudioFileListView view(actions, &peaks);
    view.resize(480, 800);
    QImage frame(QSize(480, 800) * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    std::vector<double> times;
    std::vector<double> cpu;
    int painted = 0;
    for (int step = 0; step < 2000; ++step) {
        view.scrollBar()->setValue(step * 53 % std::max(1, view.scrollBar()->maximum()));
        frame.fill(Qt::white);
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        view.render(&frame);
        if (step >= 20) {
            times.push_back(clock.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpuStart);
        }
        painted = std::max(painted, view.paintedCardCount());
    }
    std::printf("  paint of one screenful (480 x 800 points) at %.0fx while scrolling: wall median "
                "%.3f ms, p99 %.3f ms; thread CPU median %.3f ms, p99 %.3f ms (%d cards at "
                "most)\n",
                ratio, median(times), percentile(times, 0.99), median(cpu), percentile(cpu, 0.99),
                painted);
}

// The delegate alone: one screenful of cards painted straight into an image.
void delegatePaints(SoundLibraryModel& model, qreal ratio) {
    AudioFileListModel list(&model);
    QImage frame(QSize(480, 800) * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    std::vector<double> times;
    std::vector<double> cpu;
    for (int step = 0; step < 500; ++step) {
        frame.fill(Qt::white);
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        QPainter painter(&frame);
        for (int card = 0; card < 11; ++card) {
            AudioCardPainter::paint(painter, QRectF(16, 12 + card * 74, 448, 66),
                                    list.record((step * 11 + card) % list.rowCount()), {});
        }
        painter.end();
        if (step >= 20) {
            times.push_back(clock.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpuStart);
        }
    }
    std::printf("  delegate alone, 11 cards at %.0fx: wall median %.3f ms, p99 %.3f ms; "
                "thread CPU median %.3f ms, p99 %.3f ms\n",
                ratio, median(times), percentile(times, 0.99), median(cpu), percentile(cpu, 0.99));
}

double heapBytes() {
    malloc_trim(0);
    return static_cast<double>(mallinfo2().uordblks);
}

// Key presses in the search field of the library column (header over list, as the screen
// builds it): from the press to the end of the list's next paint, every key of a few
// searches typed and cleared with Escape. Then a new order, and the heap a search and an
// order add.
void searchKeystrokes(SoundLibraryModel& model, double listHeap) {
    AudioFileListModel list(&model);
    Player player;
    LibraryActions actions(&list, player);
    PeakStore peaks;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new LibraryHeader(&column);
    layout->addWidget(header);
    auto* view = new TimedListView(actions, &peaks, &column);
    layout->addWidget(view, 1);
    header->setListModel(&list);
    column.resize(480, 900);
    column.show();
    while (!view->painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QLineEdit* field = header->searchField();
    field->setFocus();

    const QStringList searches = {
        QStringLiteral("groove 123"), QStringLiteral("bpm:120-130 key~F#m"),
        QStringLiteral("stem:drums loop"), QStringLiteral("measured:90-95 \"house groove\""),
        QStringLiteral("zzz")};
    std::vector<double> times;
    std::vector<double> cpu;
    int unpainted = 0;
    const auto press = [&](auto&& key) {
        view->painted = false;
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        key();
        // A key whose results stay as they were paints no list: its time is then until the
        // events it caused have been handled (the list's repaint would be posted among them,
        // at low priority, so one more round follows the marker).
        bool handled = false;
        QTimer::singleShot(0, view, [&handled] { handled = true; });
        while (!view->painted && !handled)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!view->painted)
            QApplication::processEvents(QEventLoop::AllEvents);
        unpainted += view->painted ? 0 : 1;
        times.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    };
    for (int round = 0; round < 3; ++round) {
        for (const QString& search : searches) {
            for (const QChar character : search)
                press([&] { QTest::keyClick(field, character.toLatin1()); });
            press([&] { QTest::keyClick(field, Qt::Key_Escape); });
        }
    }
    std::printf("  search, 10,000 sounds: key press to repainted list over %zu keys (%d of them "
                "left the results as they were and repainted no list): wall median %.2f ms, p95 "
                "%.2f ms, max %.2f ms; thread CPU median %.2f ms, p95 %.2f ms (goal p95 <= 8 "
                "ms)\n",
                times.size(), unpainted, median(times), percentile(times, 0.95),
                percentile(times, 1.0), median(cpu), percentile(cpu, 0.95));

    for (const SoundSort sort : {SoundSort::tempo, SoundSort::key, SoundSort::name}) {
        QElapsedTimer clock;
        clock.start();
        list.setSoundSort(sort);
        view->painted = false;
        while (!view->painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("  order by %s, 10,000 sounds, to repainted list: %.1f ms\n",
                    qPrintable(soundsort::label(sort).toLower()), clock.nsecsElapsed() / 1e6);
    }
    list.setSoundSort(SoundSort::newest);

    const double before = heapBytes();
    list.setSearchText(QStringLiteral("groove")); // every sound matches: the largest row list
    const double searched = heapBytes() - before;
    list.setSoundSort(SoundSort::name);
    const double sorted = heapBytes() - before;
    std::printf("  heap added by a search matching all 10,000: %.1f kB (%.2f%% of the list's "
                "%.2f MB); with an order by name as well: %.1f kB (%.2f%%; goal <= 10%%)\n",
                searched / 1e3, 100 * searched / listHeap, listHeap / 1e6, sorted / 1e3,
                100 * sorted / listHeap);
}

// The list's search could be a QSortFilterProxyModel over the unmapped list model (the
// SoundQuery predicate in filterAcceptsRow, newest first in lessThan). The same keys as above,
// typed into either, at the model alone: the time each keystroke takes and the row signals a
// view then has to follow.
class QueryProxy : public QSortFilterProxyModel {
public:
    void search(const QString& text) {
        m_query = SoundQuery::parse(text);
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        const AudioFile& record = list()->record(row);
        return AudioFileListModel::isProcessing(record) || m_query.matches(record);
    }
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        return list()->record(left.row()).createdAt > list()->record(right.row()).createdAt;
    }

private:
    const AudioFileListModel* list() const {
        return static_cast<const AudioFileListModel*>(sourceModel());
    }
    SoundQuery m_query;
};

void modelKeystrokes(SoundLibraryModel& model) {
    const QStringList searches = {
        QStringLiteral("groove 123"), QStringLiteral("bpm:120-130 key~F#m"),
        QStringLiteral("stem:drums loop"), QStringLiteral("measured:90-95 \"house groove\""),
        QStringLiteral("zzz")};
    QStringList typed;
    for (int round = 0; round < 3; ++round) {
        for (const QString& search : searches) {
            for (qsizetype length = 1; length <= search.size(); ++length)
                typed.append(search.left(length));
            typed.append(QString());
        }
    }
    const auto measure = [&](QAbstractItemModel& rows, auto&& search, const char* what) {
        int announced = 0;
        const auto count = [&] { ++announced; };
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, count);
        QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, count);
        QObject::connect(&rows, &QAbstractItemModel::layoutChanged, count);
        QObject::connect(&rows, &QAbstractItemModel::modelReset, count);
        std::vector<double> times;
        for (const QString& text : typed) {
            QElapsedTimer clock;
            clock.start();
            search(text);
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("  search at the model, 10,000 sounds, %s: per key median %.2f ms, p95 %.2f "
                    "ms, max %.2f ms; %.1f row signals per key\n",
                    what, median(times), percentile(times, 0.95), percentile(times, 1.0),
                    double(announced) / double(typed.size()));
    };
    {
        AudioFileListModel list(&model);
        measure(
            list, [&](const QString& text) { list.setSearchText(text); },
            "the list model's own mapping");
    }
    {
        AudioFileListModel list(&model);
        QueryProxy proxy;
        proxy.setSourceModel(&list);
        proxy.sort(0);
        measure(
            proxy, [&](const QString& text) { proxy.search(text); },
            "a QSortFilterProxyModel over it");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const auto silentStem = [](const QString& path) {
        platform::AudioWriter writer(path, 48000, 2);
        platform::SampleBuffer block(2, 4800);
        writer.write(block, 0, 4800);
        writer.close();
    };
    LinkedLibrary small(10, silentStem);
    LinkedLibrary large(10000, silentStem);
    std::printf("Library list, %d vs %d sounds\n", 10, 10000);

    double smallLoad = 0;
    double largeLoad = 0;
    const double heapBefore = heapBytes();
    auto largeModel = listedModel(large, &largeLoad);
    const double recordsHeap = heapBytes() - heapBefore;
    auto smallModel = listedModel(small, &smallLoad);
    std::printf("  listing on a worker (sign-in to list handed over): %.1f ms for 10, %.1f ms "
                "for 10,000\n",
                smallLoad, largeLoad);

    const double smallFrame = showToFirstFrame(*smallModel, 15);
    const double largeFrame = showToFirstFrame(*largeModel, 15);
    std::printf("  show to first painted frame: %.2f ms for 10, %.2f ms for 10,000 (ratio "
                "%.2fx, goal <= 1.5x)\n",
                smallFrame, largeFrame, largeFrame / smallFrame);

    {
        LinkedLibrary empty(0, silentStem);
        auto emptyModel = listedModel(empty, nullptr);
        std::printf("  empty list, idle window in the background (bars still): %.2f%% of a core "
                    "(goal <= 1%%)\n",
                    emptyStateIdleShare(*emptyModel, 5, false));
        std::printf("  empty list, idle active window (bars moving): %.2f%% of a core\n",
                    emptyStateIdleShare(*emptyModel, 5, true));
    }

    delegatePaints(*largeModel, 1);
    delegatePaints(*largeModel, 2);
    scrollPaints(*largeModel, 1);
    scrollPaints(*largeModel, 2);

    // A sound stored by another process (the companion) while the window is open: the time
    // until its row is in the list, through the folder watch.
    {
        QSignalSpy inserted(largeModel.get(), &SoundLibraryModel::inserted);
        const QString base = QStringLiteral("from-the-companion_drums_2024-05-01_14-03-23");
        QElapsedTimer clock;
        clock.start();
        QFile::copy(large.dir.filePath(QStringLiteral("shared.wav")),
                    QDir(large.folder).filePath(base + QStringLiteral(".wav")));
        QFile sidecar(QDir(large.folder).filePath(base + QStringLiteral(".json")));
        sidecar.open(QIODevice::WriteOnly);
        sidecar.write(QJsonDocument(QJsonObject{{QStringLiteral("user_email"), libraryUser}})
                          .toJson(QJsonDocument::Compact));
        sidecar.close();
        inserted.wait(20000);
        std::printf("  a sound stored by another process, seen in the list of 10,000: %.0f ms "
                    "(goal <= 1000 ms)\n",
                    clock.nsecsElapsed() / 1e6);
    }

    {
        const double warmHeap = heapBytes(); // fonts, glyphs and shadows are cached by now
        AudioFileListModel list(largeModel.get());
        Player player;
        LibraryActions actions(&list, player);
        PeakStore peaks;
        AudioFileListView view(actions, &peaks);
        view.resize(480, 800);
        QSignalSpy learnt(largeModel.get(), &SoundLibraryModel::lengthsSettled);
        QElapsedTimer clock;
        clock.start();
        view.show();
        learnt.wait(120000);
        std::printf("  every length learnt on the worker, 10,000 files: %.1f ms\n",
                    clock.nsecsElapsed() / 1e6);
        const double viewHeap = heapBytes() - warmHeap;
        const double sidecars = static_cast<double>(large.sidecarBytes);
        std::printf("  heap, 10,000 sounds with %.2f MB of sidecars: the listed records %.2f MB "
                    "(%.2fx), the list view with its model and every length %.2f MB (%.2fx); "
                    "together %.2fx\n",
                    sidecars / 1e6, recordsHeap / 1e6, recordsHeap / sidecars, viewHeap / 1e6,
                    viewHeap / sidecars, (recordsHeap + viewHeap) / sidecars);
        searchKeystrokes(*largeModel, recordsHeap + viewHeap);
        modelKeystrokes(*largeModel);
    }
    return 0;
}
