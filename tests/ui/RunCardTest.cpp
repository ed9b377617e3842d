// The cards of runs: what they say in each state, how they look at 1x and 2x, and what their
// buttons, keys, menu and screen-reader actions do.
#include "core/RunCard.h"
#include "Rendering.h"
#include "core/AudioFileListModel.h"
#include "core/SoundLibraryModel.h"
#include "player/Player.h"
#include "ui/kit/Palette.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/CardMenu.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/PeakStore.h"
#include "ui/library/RunCardPainter.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A fixed clock. Start times, estimates and holds are set relative to it and it is passed to
// statusText, so the texts do not depend on when the test runs.
const QDateTime now = QDateTime(QDate(2027, 1, 4), QTime(12, 0, 0));

// A run in the given stage that started sinceStart seconds before now; estimate, hold, preview and
// error stay unset for the caller to fill in.
RunCard card(const QString& stage, qint64 sinceStart) {
    RunCard run;
    run.stage = stage;
    run.startedAt = now.addSecs(-sinceStart);
    return run;
}

// What a run's card says under its title, by state.
TEST(RunCard, SaysWhereTheRunStands) {
    RunCard estimated = card(QStringLiteral("Generating"), 12);
    // The estimate ages with the clock: 50 seconds left as of five seconds ago reads as 0:45 now.
    estimated.secondsLeft = 50;
    estimated.estimatedAt = now.addSecs(-5);
    RunCard variation = card(QStringLiteral("Separating"), 41);
    variation.variation = 2;
    variation.variations = 4;
    RunCard preview = card(QStringLiteral("Separating"), 20);
    preview.preview = QUrl::fromLocalFile(QStringLiteral("/tmp/mix.wav"));
    RunCard held = card(QStringLiteral("Waiting"), 3);
    held.variation = 1;
    held.variations = 2;
    // A hold that is still ahead takes the place of both stage and elapsed time. Once it has
    // passed, as in holdOver, the line goes back to "Waiting · 0:03".
    held.heldUntil = now.addSecs(30);
    RunCard holdOver = held;
    holdOver.heldUntil = now.addSecs(-1);
    // Copied with its preview URL still set, to show that the error wins: the status is the error
    // alone and hasPreview is false.
    RunCard failed = preview;
    failed.error = QStringLiteral("Error: Prediction failed");
    RunCard overdue = card(QStringLiteral("Storing"), 80);
    // Ten seconds left as of thirty seconds ago would be minus twenty; the text has to stop at
    // 0:00.
    overdue.secondsLeft = 10;
    overdue.estimatedAt = now.addSecs(-30);
    // The first row, a run with neither stage nor start, has to fall back to "Creating" without a
    // time. Elapsed time is in minutes and seconds, so 75 reads as 1:15 and 80 as 1:20.
    const std::pair<RunCard, const char*> rows[] = {
        {RunCard(), "Creating"},
        {card(QStringLiteral("Waiting"), 0), "Waiting · 0:00"},
        {card(QStringLiteral("Generating"), 12), "Generating · 0:12"},
        {estimated, "Generating · 0:12 · about 0:45 left"},
        {variation, "2 of 4 · Separating · 0:41"},
        {preview, "Full mix — parts coming · Separating · 0:20"},
        {held, "1 of 2 · The service asks us to wait — 30 s"},
        {holdOver, "1 of 2 · Waiting · 0:03"},
        {failed, "Error: Prediction failed"},
        {card(QStringLiteral("Measuring tempo"), 75), "Measuring tempo · 1:15"},
        {overdue, "Storing · 1:20 · about 0:00 left"},
    };
    for (const auto& [run, text] : rows)
        EXPECT_EQ(run.statusText(now), QString::fromUtf8(text)) << text;
    EXPECT_FALSE(failed.hasPreview()) << "a failed run's full mix is gone with it";
    EXPECT_TRUE(card(QStringLiteral("Waiting"), 0).isWaiting());
}

// The record that a run's card has in place of a sound. Each call makes a new id, so whoever wants
// to reach the card later has to keep the record, as RunList does.
AudioFile placeholder() {
    AudioFile record;
    record.id = QUuid::createUuid();
    record.url = QUrl::fromLocalFile(QString());
    record.prompt = QStringLiteral("dark techno, 128 bpm");
    record.fileName = QStringLiteral("processing...");
    return record;
}

// Painting and the questions about where the disc and the stop button are both use this rectangle;
// with different ones the pixel checks would look in the wrong place.
QRectF cardArea() {
    return {8, 8, 424, AudioCardPainter::rowHeight};
}

// Paints one card in widget coordinates into an image enlarged by the ratio: 440 points become 880
// pixels at 2x. The ratio is set on the image before the painter opens, so the painting code needs
// no scaling of its own. A hovered part also marks the whole card as hovered.
QImage paintRun(const RunCard& run, qreal ratio, CardPart hovered = CardPart::none) {
    QImage image((QSizeF(440, AudioCardPainter::rowHeight + 30) * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(test::backdrop());
    CardState state;
    state.isProcessing = true;
    state.run = run;
    state.isHovered = hovered != CardPart::none;
    state.hoveredPart = hovered;
    QPainter painter(&image);
    AudioCardPainter::paint(painter, cardArea(), placeholder(), state);
    return image;
}

// The disc tells the run's state, the stop button stands where a sound's grip does (red under
// the pointer), and a failed run's status line is red; at both scales.
TEST(RunCard, LooksAtBothScales) {
    const QRectF disc = RunCardPainter::discRect(cardArea());
    // Left of the disc's middle, clear of its glyph.
    const QPointF discPoint = disc.center() - QPointF(13, 0);
    const QRectF stop = RunCardPainter::stopButtonRect(cardArea());
    RunCard working = card(QStringLiteral("Generating"), 5);
    RunCard waiting = card(QStringLiteral("Waiting"), 5);
    RunCard preview = card(QStringLiteral("Separating"), 5);
    preview.preview = QUrl::fromLocalFile(QStringLiteral("/tmp/mix.wav"));
    RunCard failed = working;
    failed.error = QStringLiteral("Error: Prediction failed");
    // The preview and failed runs also have a working stage, so these rows show that a preview or
    // an error decides the disc's colour ahead of the stage.
    const std::tuple<const char*, RunCard, QColor> discs[] = {
        {"working", working, ink()},
        {"waiting", waiting, grey(0.9)},
        {"preview", preview, grey(0.96)},
        {"failed", failed, rgb(0.98, 0.95, 0.95)},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        for (const auto& [name, run, colour] : discs) {
            SCOPED_TRACE(name);
            const QImage image = paintRun(run, ratio);
            EXPECT_COLOUR(test::colourAt(image, discPoint), colour);
        }
        // The stop button's ring: grey 0.5, red while the pointer is over it.
        const QRectF ring(stop.center() + QPointF(6.5, -2), QSizeF(4, 4));
        // The patch is four points square and starts 6.5 points right of the button's centre,
        // where the ring passes. Its line is thin and antialiased, so a wide tolerance and a
        // single matching pixel are enough.
        EXPECT_GT(test::countNear(paintRun(working, ratio), ring, grey(0.5), 0.12), 0);
        EXPECT_GT(test::countNear(paintRun(working, ratio, CardPart::stopButton), ring,
                                  rgb(0.9, 0.3, 0.3), 0.12),
                  0);
        // Without the pointer there may be no red in the whole button, not just in the patch.
        EXPECT_EQ(test::countNear(paintRun(working, ratio), stop, rgb(0.9, 0.3, 0.3), 0.08), 0);
        // The status line's ink: red for a failure, grey otherwise.
        const QRectF status(disc.right() + 14, disc.center().y() + 2, 120, disc.height() / 2 - 4);
        // The count is in device pixels and grows with the square of the ratio: more than 10 at
        // 1x, more than 40 at 2x.
        EXPECT_GT(test::countNear(paintRun(failed, ratio), status, rgb(0.7, 0.3, 0.3), 0.1),
                  int(10 * ratio * ratio));
        EXPECT_EQ(test::countNear(paintRun(working, ratio), status, rgb(0.7, 0.3, 0.3), 0.1), 0);
    }
}

// A library with one run's card, as the runs keep it, in a list.
struct RunList {
    RunList() {
        // Setting the user starts a load; the placeholder is added only after that has ended or
        // twenty seconds have passed.
        library.setUserEmail(QStringLiteral("ada@example.com"));
        (void)QTest::qWaitFor([this] { return !library.isLoading(); }, 20000);
        run = placeholder();
        library.addPlaceholder(run, QStringLiteral("ada@example.com"));
        // Gives queued events a turn, so that the list has its row before the view makes row 0
        // current below.
        QCoreApplication::processEvents();
        // The two stop handlers only take notes, so a stopped card stays in the list and can be
        // stopped again. Dismissing really changes the library, so there the row goes.
        actions.setRunHandlers({[this](const QUuid& id) { stopped.append(id); },
                                [this] { ++stoppedWaiting; },
                                [this](const QUuid& id) { library.dismissEndedRun(id); }});
        view.resize(480, 400);
        view.show();
        view.setCurrentIndex(list.index(0));
    }
    // Changes go in through the library by the run's id, so the test also covers their way through
    // the list model to the view.
    void say(const std::function<void(RunCard&)>& change) { library.updateRunCard(run.id, change); }

    // The order matters: the library needs the folder, the list the library, the actions the list
    // and player, and the view the actions and peaks. Destruction runs backwards, so each outlives
    // what uses it.
    QTemporaryDir folder;
    SoundLibraryModel library{SoundLibrary(folder.path())};
    AudioFileListModel list{&library};
    Player player;
    LibraryActions actions{&list, player};
    PeakStore peaks;
    AudioFileListView view{actions, &peaks};
    AudioFile run;
    QList<QUuid> stopped;
    int stoppedWaiting = 0;
};

// Marks disabled entries with "(off)" and skips separators, so that one comparison covers wording,
// order and enabled state.
QStringList entries(QMenu& menu) {
    QStringList names;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            names.append(action->text() +
                         (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return names;
}

// Stop by the button, by Delete and by the screen reader; the menu's entries follow the
// card's state; a failed run's card is dismissed the same ways.
TEST(RunCard, StopsByButtonKeyMenuAndScreenReader) {
    RunList rig;
    ASSERT_EQ(rig.list.rowCount(), 1);
    rig.say([](RunCard& card) { card.stage = RunCard::waitingStage(); });
    EXPECT_EQ(rig.list.data(rig.list.index(0), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Creating dark techno, 128 bpm, Waiting"));

    // The card's rectangle is in viewport coordinates, so the mouse events below go to the
    // viewport and the keys to the view itself.
    const QPoint stop = RunCardPainter::stopButtonRect(rig.view.cardRect(0)).center().toPoint();
    QTest::mouseMove(rig.view.viewport(), stop);
    EXPECT_EQ(rig.view.cardState(0).hoveredPart, CardPart::stopButton);
    EXPECT_FALSE(rig.view.toolTipAt(stop).isEmpty());
    QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {}, stop);
    QTest::keyClick(&rig.view, Qt::Key_Delete);
    // The click and Delete each report this run once; the second is possible because the card is
    // still there after the first.
    EXPECT_EQ(rig.stopped, (QList<QUuid>{rig.run.id, rig.run.id}));

    std::unique_ptr<QMenu> menu(makeCardMenu(rig.actions, 0, &rig.view));
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries(*menu), (QStringList{QStringLiteral("Stop This Run"),
                                           QStringLiteral("Stop All Waiting Runs")}));
    menu->actions().last()->trigger();
    EXPECT_EQ(rig.stoppedWaiting, 1);

    // The run is no longer waiting, so stopping all waiting runs is switched off, and the preview
    // adds an entry at the top. The menu is made anew after each such change.
    rig.say([](RunCard& card) {
        card.stage = QStringLiteral("Separating");
        card.preview = QUrl::fromLocalFile(QStringLiteral("/tmp/mix.wav"));
    });
    menu.reset(makeCardMenu(rig.actions, 0, &rig.view));
    EXPECT_EQ(entries(*menu),
              (QStringList{QStringLiteral("Play Full Mix"), QStringLiteral("Stop This Run"),
                           QStringLiteral("Stop All Waiting Runs (off)")}));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&rig.view);
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* item = list->child(0);
    ASSERT_NE(item, nullptr);
    QAccessibleActionInterface* actions = item->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QStringLiteral("Stop")));
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QStringLiteral("Stop"));
    // The third stop, after the click and the Delete key.
    EXPECT_EQ(rig.stopped.size(), 3);

    // The run fails: its card stays with the error, and Delete dismisses it.
    rig.library.removePlaceholder(rig.run.id);
    // The placeholder has been taken out first; this puts the run back as a failed card under the
    // same id, so the list has one row again.
    ASSERT_TRUE(rig.library.keepEndedRun(rig.run.id, QStringLiteral("Error: Prediction failed")));
    ASSERT_EQ(rig.list.rowCount(), 1);
    EXPECT_EQ(rig.list.data(rig.list.index(0), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Failed: dark techno, 128 bpm, Error: Prediction failed"));
    // A failed card is still listed but must not count as a run at work.
    EXPECT_FALSE(rig.library.hasRunInProgress());
    menu.reset(makeCardMenu(rig.actions, 0, &rig.view));
    EXPECT_EQ(entries(*menu), (QStringList{QStringLiteral("Dismiss"),
                                           QStringLiteral("Stop All Waiting Runs (off)")}));
    // The row was removed and put back, so it has to be made current again for Delete to reach it.
    rig.view.setCurrentIndex(rig.list.index(0));
    QTest::keyClick(&rig.view, Qt::Key_Delete);
    EXPECT_EQ(rig.list.rowCount(), 0);
    EXPECT_EQ(rig.stopped.size(), 3) << "dismissing stops nothing";
}

} // namespace
} // namespace quorvel
