// The library list's playback rules on the playback engine's clock-driven output (no sound
// device needed).
#include "LibraryFixture.h"
#include "core/AudioFileListModel.h"
#include "player/PlaybackController.h"
#include "support/ReplicateFixture.h"
#include "support/ScopedEnvironment.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryMessage.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::LibraryFixture;

AudioFile recordOf(const QString& path) {
    return {QUuid::createUuid(), QUrl::fromLocalFile(path), QString(), QDateTime::currentDateTime(),
            QFileInfo(path).fileName()};
}

class LibraryPlaybackTest : public ::testing::Test {
protected:
    test::ScopedEnvironment environment;
    LibraryFixture library;
    std::unique_ptr<PlaybackController> playback;

    void SetUp() override {
        environment.set("QUORVEL_AUDIO_OUTPUT", "null");
        playback = std::make_unique<PlaybackController>(enginePlayerFactory());
    }

    // Lets the event loop run for `milliseconds`.
    static void pass(int milliseconds) { QTest::qWait(milliseconds); }
};

TEST_F(LibraryPlaybackTest, PlayingBFadesAOutAndDropsItAFadeLater) {
    const AudioFile a = recordOf(library.addSound(QStringLiteral("a"), 2));
    const AudioFile b = recordOf(library.addSound(QStringLiteral("b"), 2));
    const QString pathA = a.url.toLocalFile();
    const QString pathB = b.url.toLocalFile();
    QSignalSpy lengths(playback.get(), &PlaybackController::durationLearnt);

    playback->togglePlayback(a);
    EXPECT_EQ(playback->playingPath(), pathA);
    ASSERT_EQ(lengths.count(), 1);
    EXPECT_DOUBLE_EQ(lengths.at(0).at(1).toDouble(), 2.0);
    EXPECT_TRUE(playback->isTicking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->currentTime(pathA) > 0.1; }, 5000));

    playback->togglePlayback(b);
    EXPECT_EQ(playback->playingPath(), pathB);
    // A's position goes at once (its progress bar with it); its player fades out.
    EXPECT_EQ(playback->currentTime(pathA), 0);
    EXPECT_TRUE(playback->hasPlayer(pathA));
    EXPECT_EQ(playback->playerCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !playback->hasPlayer(pathA); }, 5000));
    EXPECT_TRUE(playback->hasPlayer(pathB));
    EXPECT_EQ(playback->playingPath(), pathB);
    EXPECT_TRUE(playback->isTicking());

    // Pressing the playing card stops it: idle at once, the player a fade later.
    playback->togglePlayback(b);
    EXPECT_TRUE(playback->playingPath().isEmpty());
    EXPECT_EQ(playback->currentTime(pathB), 0);
    EXPECT_FALSE(playback->isTicking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->playerCount() == 0; }, 5000));
}

TEST_F(LibraryPlaybackTest, RestartingWithinTheFadeKeepsTheNewPlayer) {
    const AudioFile a = recordOf(library.addSound(QStringLiteral("a"), 2));
    const QString path = a.url.toLocalFile();
    playback->togglePlayback(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->currentTime(path) > 0.3; }, 5000));
    playback->togglePlayback(a); // stop: fading out
    playback->togglePlayback(a); // and again within the fade: a new player from the start
    EXPECT_EQ(playback->playingPath(), path);
    pass(250); // past the old player's delayed stop
    EXPECT_TRUE(playback->hasPlayer(path));
    EXPECT_EQ(playback->playerCount(), 1);
    EXPECT_TRUE(playback->isTicking());
    EXPECT_EQ(playback->playingPath(), path);
    EXPECT_GT(playback->currentTime(path), 0);
    EXPECT_LT(playback->currentTime(path), 0.3 + 0.25); // it started again from 0
}

TEST_F(LibraryPlaybackTest, ASoundPlayedToItsEndReturnsToIdle) {
    const AudioFile a = recordOf(library.addSound(QStringLiteral("a"), 3));
    const QString path = a.url.toLocalFile();
    double lastPosition = 0;
    QObject::connect(playback.get(), &PlaybackController::stateChanged, [&](const QString& p) {
        if (p == path && playback->isPlaying(path))
            lastPosition = playback->currentTime(path);
    });
    playback->togglePlayback(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->playingPath().isEmpty(); }, 10000));
    EXPECT_GE(lastPosition, 2.9);
    EXPECT_FALSE(playback->hasPlayer(path));
    EXPECT_EQ(playback->currentTime(path), 0);
    EXPECT_FALSE(playback->isTicking());
}

TEST_F(LibraryPlaybackTest, AFileThatCannotBeOpenedPlaysNothing) {
    const AudioFile a = recordOf(library.addSound(QStringLiteral("a"), 2));
    const AudioFile broken = recordOf(library.addBrokenSound(QStringLiteral("broken")));
    test::CapturedDiagnostics diagnostics;
    playback->togglePlayback(a);
    playback->togglePlayback(broken);
    const QStringList lines = diagnostics.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u"Error playing audio: ")) << lines[0].toStdString();
    EXPECT_FALSE(playback->hasPlayer(broken.url.toLocalFile()));
    EXPECT_FALSE(playback->isTicking());
    // The sound that played has faded out, so the list shows nothing playing.
    EXPECT_TRUE(playback->playingPath().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->playerCount() == 0; }, 5000));
}

TEST_F(LibraryPlaybackTest, TheListShowsThePlayingCardWithItsProgressBar) {
    library.addSound(QStringLiteral("a"), 2);
    library.addSound(QStringLiteral("b"), 2);
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    view.resize(480, 400);
    view.show();
    const qreal resting = view.cardRect(1).top();
    const QPoint play = AudioCardPainter::playButtonRect(view.cardRect(0)).center().toPoint();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, play);
    ASSERT_TRUE(view.cardState(0).isPlaying);
    EXPECT_GT(view.cardState(0).duration, 1.9);
    // The progress bar under the playing card moves the next card down.
    EXPECT_GT(view.cardRect(1).top(), resting);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, play);
    EXPECT_FALSE(view.cardState(0).isPlaying);
    EXPECT_EQ(view.cardRect(1).top(), resting);
}

// With the project setting on, a sound with a tempo plays stretched to the project's (its
// length follows) and one without plays as it is; with it off, every sound plays as made.
TEST_F(LibraryPlaybackTest, SoundsPlayAtTheProjectTempoWhileItIsOn) {
    AudioFile timed = recordOf(library.addSound(QStringLiteral("timed"), 2));
    timed.bpm = 96;
    timed.key = QStringLiteral("Fm");
    const AudioFile untimed = recordOf(library.addSound(QStringLiteral("untimed"), 2));
    const auto lengthOf = [&](const AudioFile& record) {
        playback->togglePlayback(record);
        EXPECT_EQ(playback->playingPath(), record.url.toLocalFile());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return playback->currentTime(record.url.toLocalFile()) > 0.05; }, 5000));
        const double length = playback->playingLength();
        playback->togglePlayback(record);
        return length;
    };

    playback->setProject({true, 120, MusicalKey::aMinor});
    EXPECT_DOUBLE_EQ(lengthOf(timed), 2.0 * 96 / 120);
    EXPECT_DOUBLE_EQ(lengthOf(untimed), 2.0);
    playback->setProject({false, 120, MusicalKey::aMinor});
    EXPECT_DOUBLE_EQ(lengthOf(timed), 2.0);
}

// A change of the setting while a sound plays: it goes on in the new setting from the same
// place in its file, and a change that does not touch it leaves its player alone.
TEST_F(LibraryPlaybackTest, APlayingSoundFollowsTheSettingFromWhereItWas) {
    AudioFile timed = recordOf(library.addSound(QStringLiteral("timed"), 3));
    timed.bpm = 96;
    const QString path = timed.url.toLocalFile();
    playback->setProject({true, 120, std::nullopt});
    playback->togglePlayback(timed);
    EXPECT_DOUBLE_EQ(playback->playingLength(), 3.0 * 96 / 120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playback->currentTime(path) > 0.4; }, 5000));

    playback->setProject({true, 120, MusicalKey::cMajor}); // the sound has no key
    EXPECT_EQ(playback->playerCount(), 1);
    const double before = playback->currentTime(path); // 0.4 s at 0.8: 0.5 s into the file
    playback->setProject({true, 96, std::nullopt});
    EXPECT_EQ(playback->playingPath(), path);
    EXPECT_DOUBLE_EQ(playback->playingLength(), 3.0);
    EXPECT_NEAR(playback->currentTime(path), before / 0.8, 0.1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return playback->currentTime(path) > before / 0.8 + 0.2; }, 5000))
        << "it plays on from there";
    EXPECT_EQ(playback->playerCount(), 1) << "one player for the sound";
    playback->togglePlayback(timed);
}

// Two windows on one library: a sound the companion deletes while one window plays it stops
// there, and its card goes from both within a second.
TEST_F(LibraryPlaybackTest, ASoundDeletedElsewhereStopsAndLeavesNoCard) {
    const QString path = library.addSound(QStringLiteral("a"), 2);
    library.addSound(QStringLiteral("b"), 2);
    test::ListRig playingRig(library.listModel());
    AudioFileListModel otherList(&library.model().library());
    test::ListRig otherRig(&otherList);
    const int row = library.listModel()->rowOf(path);
    ASSERT_GE(row, 0);
    playingRig.player.sounds().togglePlayback(library.listModel()->record(row));
    ASSERT_EQ(playingRig.player.sounds().playingPath(), path);

    QFile::remove(path);
    QFile::remove(QFileInfo(path).path() + QStringLiteral("/a.json"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherList.rowCount() == 1; }, 1000));
    EXPECT_EQ(library.listModel()->rowCount(), 1);
    EXPECT_TRUE(playingRig.player.sounds().playingPath().isEmpty());
    EXPECT_EQ(library.listModel()->rowOf(path), -1);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The list from the keyboard: Space plays and stops, moving while a sound plays plays the
// card moved to, Enter plays, Delete deletes, Ctrl+S saves a copy, Menu and Shift+F10 open
// the card's menu.
TEST_F(LibraryPlaybackTest, TheListFromTheKeyboard) {
    library.addSound(QStringLiteral("a"), 2);
    library.addSound(QStringLiteral("b"), 2);
    library.addSound(QStringLiteral("c"), 2);
    test::ListRig viewRig(library.listModel());
    AudioFileListView& view = *viewRig.view;
    std::optional<AudioFile> deleted;
    viewRig.actions.setOnDelete([&](const AudioFile& record) -> std::optional<TrashedSound> {
        deleted = record;
        return std::nullopt;
    });
    view.resize(480, 600);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(view.currentIndex().row(), 0); // the first card is current when Tab arrives
    const auto pathOf = [&](int row) { return library.listModel()->record(row).url.toLocalFile(); };
    const auto playing = [&] { return viewRig.player.sounds().playingPath(); };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&view, key, modifiers);
    };

    press(Qt::Key_Space);
    EXPECT_EQ(playing(), pathOf(0));
    press(Qt::Key_Down); // auditioning: the next card plays instead
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(playing(), pathOf(1));
    press(Qt::Key_Space);
    EXPECT_TRUE(playing().isEmpty());
    press(Qt::Key_Down); // nothing plays, so moving plays nothing
    EXPECT_EQ(view.currentIndex().row(), 2);
    EXPECT_TRUE(playing().isEmpty());
    press(Qt::Key_Return);
    EXPECT_EQ(playing(), pathOf(2));
    press(Qt::Key_Enter, Qt::KeypadModifier); // Enter plays; it never stops
    EXPECT_EQ(playing(), pathOf(2));

    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        press(key, modifiers);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (const QAction* action : menu->actions())
            items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(items, (QStringList{QStringLiteral("Stop"), QStringLiteral("Save a Copy\u2026"),
                                      QStringLiteral("Show in Folder"), QStringLiteral("Copy Path"),
                                      QStringLiteral("-"), QStringLiteral("Delete")}));
        menu->close();
    }

    press(Qt::Key_S, Qt::ControlModifier);
    auto* panel = view.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(),
              QFileInfo(pathOf(2)).fileName());
    panel->reject();

    press(Qt::Key_Delete);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->url.toLocalFile(), pathOf(2));
}

// What a screen reader meets in the list: an item per card, named as the card reads, that
// plays, stops, saves, deletes and opens its menu by its actions; the items follow the rows
// when one goes.
TEST_F(LibraryPlaybackTest, TheCardsForAScreenReader) {
    library.addSound(QStringLiteral("a"), 2, QStringLiteral("soft rain - Other"));
    library.addSound(QStringLiteral("b"), 2, QStringLiteral("dark techno - Bass"));
    library.addSound(QStringLiteral("c"), 2, QStringLiteral("warm pads - Other"));
    AudioFileListModel* model = library.listModel();
    test::ListRig viewRig(model);
    AudioFileListView& view = *viewRig.view;
    std::optional<AudioFile> deleted;
    // Deleting removes the files, as where no trash exists.
    viewRig.actions.setOnDelete([&](const AudioFile& record) -> std::optional<TrashedSound> {
        deleted = record;
        const QString path = record.url.toLocalFile();
        QFile::remove(path);
        QFile::remove(path.chopped(4) + QStringLiteral(".json"));
        return std::nullopt;
    });
    view.resize(480, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Sounds"));
    ASSERT_EQ(list->childCount(), 3); // the cards; the message and search button are hidden
    const auto card = [&](int row) { return list->child(row); };
    const auto pathOf = [&](int row) { return model->record(row).url.toLocalFile(); };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        QAccessibleInterface* item = card(row);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item, card(row)); // one object per card, as long as it lasts
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), row);
        EXPECT_EQ(item->text(QAccessible::Name),
                  model->index(row).data(Qt::AccessibleTextRole).toString());
        EXPECT_FALSE(item->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(item->state().focusable);
        EXPECT_FALSE(item->state().invisible);
        EXPECT_TRUE(view.viewport()
                        ->rect()
                        .translated(view.viewport()->mapToGlobal(QPoint()))
                        .contains(item->rect()));
        EXPECT_EQ(
            item->actionInterface()->actionNames(),
            (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Save a Copy"),
                         QStringLiteral("Delete"), QAccessibleActionInterface::showMenuAction(),
                         QAccessibleActionInterface::setFocusAction()}));
    }

    // Press plays the card and makes it current; the name says so; Press again stops it.
    QAccessibleActionInterface* second = card(1)->actionInterface();
    EXPECT_EQ(second->localizedActionName(QAccessibleActionInterface::pressAction()),
              QStringLiteral("Play"));
    second->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(viewRig.player.sounds().playingPath(), pathOf(1));
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_TRUE(card(1)->text(QAccessible::Name).endsWith(QStringLiteral(", playing")));
    EXPECT_EQ(second->localizedActionName(QAccessibleActionInterface::pressAction()),
              QStringLiteral("Stop"));
    second->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(viewRig.player.sounds().playingPath().isEmpty());

    // SetFocus moves the keyboard focus to the list, on that card.
    card(2)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(view.currentIndex().row(), 2);
    EXPECT_EQ(list->focusChild(), card(2));

    // ShowMenu opens the card's menu; Save a Copy the save panel with the card's file.
    card(0)->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Play"));
    menu->close();
    card(0)->actionInterface()->doAction(QStringLiteral("Save a Copy"));
    auto* panel = view.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(),
              QFileInfo(pathOf(0)).fileName());
    panel->reject();

    // Delete deletes that card's sound; once its row is gone, the items left keep their
    // sounds.
    QAccessibleInterface* last = card(2);
    const QString lastPath = pathOf(2);
    const QString removedPath = pathOf(1);
    card(1)->actionInterface()->doAction(QStringLiteral("Delete"));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->url.toLocalFile(), removedPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 5000));
    // The two cards, then the message that says what became of the sound.
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(card(1), last);
    EXPECT_EQ(pathOf(1), lastPath);
    EXPECT_EQ(list->indexOfChild(last), 1);
    EXPECT_EQ(last->text(QAccessible::Name),
              model->index(1).data(Qt::AccessibleTextRole).toString());
    QAccessibleInterface* message = list->child(2);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->object(), static_cast<QObject*>(view.message()));
    EXPECT_EQ(message->role(), QAccessible::Notification);
    EXPECT_EQ(list->indexOfChild(message), 2);
    EXPECT_TRUE(message->text(QAccessible::Name).startsWith(QStringLiteral("Deleted")));
}

} // namespace
} // namespace quorvel
