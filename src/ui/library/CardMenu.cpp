#include "ui/library/CardMenu.h"

#include "core/AudioFileListModel.h"
#include "ui/kit/MenuStyle.h"
#include "ui/library/LibraryActions.h"

#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>

namespace quorvel {

namespace {

// The menu of a run's card: its full mix, stopping it (or dismissing a failed run's card) and
// stopping every run that waits.
QMenu* makeRunCardMenu(LibraryActions& actions, int row, QWidget* parent) {
    QPersistentModelIndex index(actions.listModel()->index(row));
    QPointer<LibraryActions> target(&actions);
    const RunCard card = actions.runCardAt(row);
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleMenu(*menu);
    if (card.hasPreview()) {
        menu->addAction(actions.isPlaying(row) ? QStringLiteral("Stop Playing")
                                               : QStringLiteral("Play Full Mix"),
                        [index, target] {
                            if (target && index.isValid())
                                target->togglePlayback(index.row());
                        });
    }
    menu->addAction(card.hasEnded() ? QStringLiteral("Dismiss") : QStringLiteral("Stop This Run"),
                    [index, target] {
                        if (target && index.isValid())
                            target->stopRun(index.row());
                    })
        ->setShortcut(QKeySequence(Qt::Key_Delete));
    QAction* waiting = menu->addAction(QStringLiteral("Stop All Waiting Runs"), [target] {
        if (target)
            target->stopWaitingRuns();
    });
    waiting->setEnabled(actions.hasWaitingRuns());
    return menu;
}

} // namespace

QMenu* makeCardMenu(LibraryActions& actions, int row, QWidget* parent) {
    if (actions.isRunCard(row))
        return makeRunCardMenu(actions, row, parent);
    if (!actions.isStoredSound(row))
        return nullptr;
    QPersistentModelIndex index(actions.listModel()->index(row));
    QPointer<LibraryActions> target(&actions);
    // Runs `act` on the card's row as it is when the entry is chosen.
    const auto onRow = [index, target](auto act) {
        return [index, target, act] {
            if (target && index.isValid())
                act(*target, index.row());
        };
    };
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleMenu(*menu);
    // The list's keys for the entries that have one (Space and Enter stay the menu's own, for
    // the entry it highlights); pressed while the menu is open they do what the entry does.
    menu->addAction(actions.isPlaying(row) ? QStringLiteral("Stop") : QStringLiteral("Play"),
                    onRow([](LibraryActions& a, int r) { a.togglePlayback(r); }));
    if (actions.hasTake(row)) {
        menu->addAction(QStringLiteral("Open Take"),
                        onRow([](LibraryActions& a, int r) { a.openTake(r); }))
            ->setShortcut(QKeySequence(Qt::Key_T));
    }
    menu->addAction(QStringLiteral("Save a Copy\u2026"),
                    onRow([parent](LibraryActions& a, int r) { a.saveCopy(r, parent); }))
        ->setShortcut(QKeySequence::Save);
    menu->addAction(QStringLiteral("Show in Folder"),
                    onRow([](LibraryActions& a, int r) { a.showInFolder(r); }));
    menu->addAction(QStringLiteral("Copy Path"),
                    onRow([](LibraryActions& a, int r) { a.copyPath(r); }));
    menu->addSeparator();
    if (actions.menuExtras()) {
        actions.menuExtras()(*menu, actions.recordAt(row));
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Delete"),
                    onRow([](LibraryActions& a, int r) { a.deleteSound(r); }))
        ->setShortcut(QKeySequence(Qt::Key_Delete));
    return menu;
}

} // namespace quorvel
