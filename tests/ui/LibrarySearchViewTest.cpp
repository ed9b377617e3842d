/*
 * Drives the library column's header and list and checks that the search text, part chips, badge,
 * sort menu and empty views stay in step. Apart from the sync status test, which needs only a
 * header, the LibrarySearch tests build a fixture, put a LibraryColumn on its list model, send in
 * events or text, and read results back from the model, the widgets or rendered pixels. The window
 * must be active before key events and focus checks mean anything, so LibraryColumn waits for
 * that. The AudioCard test uses no widgets: it checks the time text, then paints a card into an
 * image and counts its tags.
 */
#include "LibraryFixture.h"
#include "Rendering.h"
#include "core/AudioFileListModel.h"
#include "core/SoundLibrary.h"
#include "player/Player.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Palette.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/CardText.h"
#include "ui/library/EmptyStateView.h"
#include "ui/library/FilterChip.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryHeader.h"
#include "ui/library/LibrarySearchField.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::LibraryFixture;

// The library column as the composer screen builds it: the header over the list, on one
// list model.
struct LibraryColumn {
    // Comes first because actions is constructed from it. Members are destroyed in reverse order,
    // so the window, with the list view inside it, goes while the actions and the player it uses
    // still exist.
    Player player;
    LibraryActions actions;
    QWidget window;
    // The header and the list are children of window, which deletes them; nothing here may delete
    // them as well.
    LibraryHeader* header;
    AudioFileListView* list;

    // The model is borrowed and has to outlive the column, so the tests declare their fixture
    // before it.
    explicit LibraryColumn(AudioFileListModel* model)
        : actions(model, player) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        header = new LibraryHeader(&window);
        layout->addWidget(header);
        // The null stands where a peak store can be passed; these tests look at no waveform.
        list = new AudioFileListView(actions, nullptr, &window);
        layout->addWidget(list, 1);
        header->setListModel(model);
        window.resize(520, 700);
        window.show();
        window.activateWindow();
        // Key events and focus go to the active window, so no test may start before this. It is an
        // EXPECT because gtest's ASSERT macros return from the function, which a constructor does
        // not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Reads the titles in row order from the model as it is filtered and sorted at the moment, so
    // one comparison checks both which cards are left and their order.
    QStringList titles() const {
        QStringList shown;
        for (int row = 0; row < list->listModel()->rowCount(); ++row)
            shown.append(AudioFileListModel::title(list->listModel()->record(row)));
        return shown;
    }
};

// Three sounds named as the application names them, a minute apart.
void addSounds(LibraryFixture& library) {
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 0));
    // The last two share text, key and tempo and differ in their part, so a text search finds both
    // and a stem term is needed to tell them apart.
    const std::tuple<const char*, StemType, const char*> sounds[] = {
        {"deep house", StemType::bass, "deep house, Am, 124 bpm"},
        {"dark techno", StemType::drums, "dark techno, F#m, 128 bpm"},
        {"dark techno", StemType::bass, "dark techno, F#m, 128 bpm"},
    };
    int minute = 0;
    for (const auto& [text, stem, prompt] : sounds) {
        // The minute is raised before it is used, so the three names are made from 09:01, 09:02
        // and 09:03.
        library.addSound(
            SoundLibrary::baseName(QString::fromLatin1(text), stem, start.addSecs(60 * ++minute)),
            0.2, QString::fromLatin1(prompt));
        // The files' own times order the library: a little apart.
        QThread::msleep(20);
    }
}

// The field's text is what the header's parts agree on: a chip click edits the text, and a change
// of the text checks or unchecks the chips, filters the list and rewrites the badge.
TEST(LibrarySearch, TheHeaderFiltersTheListAsYouTypeAndEscapeClearsIt) {
    LibraryFixture library;
    addSounds(library);
    LibraryColumn column(library.listModel());
    ASSERT_EQ(column.list->listModel()->rowCount(), 3);
    EXPECT_EQ(column.header->badgeText(), QStringLiteral("3"));

    // Ctrl+F anywhere in the window goes to the field.
    column.list->setFocus();
    QTest::keyClick(&column.window, Qt::Key_F, Qt::ControlModifier);
    LibrarySearchField* field = column.header->searchField();
    ASSERT_TRUE(field->hasFocus());
    // Capitals against lower-case prompts: the match must ignore case. Both dark techno sounds
    // fit, hence two rows and "2 of 3".
    QTest::keyClicks(field, QStringLiteral("TECHNO"));
    EXPECT_EQ(column.list->listModel()->rowCount(), 2);
    EXPECT_EQ(column.header->badgeText(), QStringLiteral("2 of 3"));
    EXPECT_FALSE(column.list->showsEmptyState());

    // A part chip adds its term to the text, and shows whether the text asks for it.
    QTest::mouseClick(column.header->chip(StemType::drums), Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("TECHNO stem:drums"));
    EXPECT_TRUE(column.header->chip(StemType::drums)->isChecked());
    EXPECT_EQ(column.titles(), QStringList{QStringLiteral("dark techno, F#m, 128 bpm")});
    EXPECT_EQ(column.header->badgeText(), QStringLiteral("1 of 3"));
    // Replacing the text from outside has to move the check from drums to bass without a click on
    // either chip.
    field->setText(QStringLiteral("stem:bass"));
    EXPECT_FALSE(column.header->chip(StemType::drums)->isChecked());
    EXPECT_TRUE(column.header->chip(StemType::bass)->isChecked());
    // A click on a checked chip takes its term out again. As stem:bass was the whole text, the
    // field must end up empty, with no space left behind.
    QTest::mouseClick(column.header->chip(StemType::bass), Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());

    // Tab goes from the field to the chips; Escape in the field clears the search.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("house"));
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(column.header->chip(StemType::vocals)->hasFocus());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(column.list->listModel()->rowCount(), 3);
    EXPECT_EQ(column.header->badgeText(), QStringLiteral("3"));
}

// The sync status sits between the title and the sort button and goes when there is none.
TEST(LibrarySearch, TheHeaderShowsWhereSyncStandsBesideTheTitle) {
    LibraryHeader header;
    header.resize(700, header.sizeHint().height());
    // isVisibleTo tells whether the button would show if the header did. The header itself is
    // never shown here, so isVisible would be false in both states and prove nothing.
    EXPECT_FALSE(header.syncButton()->isVisibleTo(&header));
    header.setSyncStatus(QStringLiteral("Uploading 3 of 12"));
    ASSERT_TRUE(header.syncButton()->isVisibleTo(&header));
    EXPECT_EQ(header.syncButton()->text(), u"Uploading 3 of 12");
    // No events are processed after setSyncStatus, so the chip must already have its place when
    // that call returns. It has to fit between title and sort button at its full preferred width,
    // neither squeezed nor stretched.
    const QRect chip = header.syncButton()->geometry();
    EXPECT_GE(chip.left(), header.titleRect().right());
    EXPECT_LE(chip.right(), header.sortButton()->geometry().left());
    EXPECT_EQ(chip.width(), header.syncButton()->sizeHint().width());
    EXPECT_TRUE(header.syncSwitch()->isCheckable());
    header.setSyncStatus(QString());
    EXPECT_FALSE(header.syncButton()->isVisibleTo(&header));
}

// The header for the keyboard and a screen reader: the chips and the order button wear the
// blue ring of every focused control, and the count badge is a label that reads its number.
TEST(LibrarySearch, TheBadgeIsReadAndTheChipsWearTheRing) {
    LibraryFixture library;
    addSounds(library);
    LibraryColumn column(library.listModel());
    LibraryHeader& header = *column.header;
    QAccessibleInterface* badge = QAccessible::queryAccessibleInterface(header.badgeLabel());
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->role(), QAccessible::StaticText);
    EXPECT_EQ(badge->text(QAccessible::Name), QStringLiteral("3 sounds"));
    EXPECT_FALSE(badge->state().invisible);
    // toAlignedRect gives the smallest whole-number rectangle around the badge's fractional one,
    // so the label that a screen reader points at covers the whole badge.
    EXPECT_EQ(header.badgeLabel()->geometry(), header.badgeRect().toAlignedRect());
    header.searchField()->setText(QStringLiteral("techno"));
    // The same interface is asked again, so its name has to follow the search rather than stay as
    // it was when first queried.
    EXPECT_EQ(badge->text(QAccessible::Name), QStringLiteral("2 of 3 sounds"));

    for (FilterChip* chip : {header.chip(StemType::vocals), header.sortButton()}) {
        SCOPED_TRACE(chip->text().toStdString());
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            const QRectF whole = QRectF(chip->rect());
            // Focus has to leave the chip first to get a count without the ring: in the second
            // round the chip still holds the focus it was given in the first.
            column.list->setFocus(Qt::TabFocusReason);
            EXPECT_EQ(test::countNear(test::render(*chip, ratio), whole, focusRingColour(), 0.05),
                      0);
            chip->setFocus(Qt::TabFocusReason);
            // A ring runs along both the top and the bottom edge, so it gives more matching pixels
            // than one width of the chip. A chip 80 points wide must show over 80 at 1x and over
            // 160 at 2x, which a few stray pixels cannot reach.
            EXPECT_GT(test::countNear(test::render(*chip, ratio), whole, focusRingColour(), 0.05),
                      chip->width() * ratio);
        }
    }
}

TEST(LibrarySearch, TheSortMenuOrdersTheCards) {
    LibraryFixture library;
    addSounds(library);
    LibraryColumn column(library.listModel());
    // Picks an entry by its visible label, as a user does. A label that is not in the menu
    // triggers nothing, which only the expectations after the call can notice.
    const auto choose = [&](const QString& label) {
        for (QAction* action : column.header->sortMenu()->actions()) {
            if (action->text() == label)
                action->trigger();
        }
    };
    choose(QStringLiteral("Tempo"));
    EXPECT_EQ(column.header->sortButton()->text(), QStringLiteral("Tempo"));
    EXPECT_EQ(column.list->listModel()->soundSort(), SoundSort::tempo);
    // Tempo sorts the slowest first: 124 bpm comes before the two at 128.
    EXPECT_EQ(column.titles().first(), QStringLiteral("deep house, Am, 124 bpm"));
    choose(QStringLiteral("Oldest"));
    EXPECT_EQ(column.titles().first(), QStringLiteral("deep house, Am, 124 bpm"));
    // The dark techno sounds have the same title, so the part, the second field of the file name
    // between underscores, tells them apart. The bass one was added last, so it is in row 2 for
    // Oldest and in row 0 for Newest.
    EXPECT_EQ(column.list->listModel()->record(2).fileName.section(u'_', 1, 1),
              QStringLiteral("bass"));
    choose(QStringLiteral("Newest"));
    EXPECT_EQ(column.list->listModel()->record(0).fileName.section(u'_', 1, 1),
              QStringLiteral("bass"));
    EXPECT_EQ(column.titles().last(), QStringLiteral("deep house, Am, 124 bpm"));
}

TEST(LibrarySearch, ASearchMatchingNothingSaysSoAndOffersToClearIt) {
    LibraryFixture library;
    addSounds(library);
    LibraryColumn column(library.listModel());
    AudioFileListView* list = column.list;
    QTest::keyClicks(column.header->searchField(), QStringLiteral("zzz"));
    ASSERT_TRUE(list->showsNoMatch());
    EXPECT_FALSE(list->isAnimating()); // no moving bars of the empty library
    EXPECT_EQ(column.header->badgeText(), QStringLiteral("0 of 3"));
    FilterChip* clear = list->clearSearchButton();
    ASSERT_TRUE(clear->isVisible());

    // The glass where the empty library's bars would be, none of those bars, and the button
    // under the text.
    const QImage image = test::render(*list, 2);
    const qreal width = list->viewport()->width();
    const QRectF glass((width - EmptyStateView::glassSize) / 2, EmptyStateView::noMatchTop,
                       EmptyStateView::glassSize, EmptyStateView::glassSize);
    EXPECT_GT(test::countNear(image, glass, grey(0.7), 0.02), 20);
    const QRectF bars(0, EmptyStateView::topSpace, width, EmptyStateView::barBoxHeight);
    EXPECT_LT(clear->geometry().top(), EmptyStateView::topSpace + 60);
    EXPECT_GT(clear->geometry().top(), glass.bottom());
    // The top 60 points of the bars' box are left out, as the button may begin within them; below
    // that, not one pixel may have the bars' grey.
    EXPECT_EQ(test::countNear(image, bars.adjusted(0, 60, 0, 0), grey(0.7), 0.01), 0);

    // The button is in the list and the text in the header. The click must empty the field itself,
    // or the header would go on showing a search that the list no longer applies.
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(column.header->searchField()->text().isEmpty());
    EXPECT_FALSE(list->showsNoMatch());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(list->listModel()->rowCount(), 3);
}

// No sounds and no search is a different state from a search without matches: no button to clear
// anything, and an empty badge instead of a zero.
TEST(LibrarySearch, AnEmptyLibraryStillSaysNoStemsYet) {
    LibraryFixture library;
    LibraryColumn column(library.listModel());
    EXPECT_TRUE(column.list->showsEmptyState());
    EXPECT_FALSE(column.list->showsNoMatch());
    EXPECT_FALSE(column.list->clearSearchButton()->isVisible());
    EXPECT_TRUE(column.header->badgeText().isEmpty());
}

TEST(AudioCard, TheCreationTimeIsTheLastTag) {
    const QDateTime now(QDate(2026, 3, 14), QTime(18, 30));
    // The nearer the day, the shorter the text: the same day gives only the time, with its seconds
    // dropped (09:27:18 becomes 09:27), the same year adds day and month, and an earlier year adds
    // the year too.
    const std::pair<QDateTime, const char*> table[] = {
        {QDateTime(QDate(2026, 3, 14), QTime(9, 27, 18)), "09:27"},
        {QDateTime(QDate(2026, 1, 2), QTime(23, 5)), "2 Jan 23:05"},
        {QDateTime(QDate(2025, 12, 13), QTime(9, 27)), "13 Dec 2025 09:27"},
    };
    for (const auto& [created, text] : table)
        EXPECT_EQ(CardText::createdText(created, now), QString::fromLatin1(text));

    // Painted after the tempo and key tags: three tag backgrounds in the row of tags, the
    // same two as before when the time is not known.
    const auto tagRuns = [](const AudioFile& record) {
        const QRectF card(8, 8, 424, AudioCardPainter::rowHeight);
        QImage image(QSize(440, 100), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        AudioCardPainter::paint(painter, card, record, CardState{});
        painter.end();
        // A tag is a stretch of non-white pixels (its text included) holding its grey
        // background; tags stand 8 points apart on the card's white.
        const QRectF play = AudioCardPainter::playButtonRect(card);
        const int left = static_cast<int>(play.right());
        const int right = static_cast<int>(AudioCardPainter::deleteButtonRect(card).left());
        // Scans the rows from the middle of the play button to its bottom and keeps the highest
        // count, since a row that misses the tags finds none.
        int most = 0;
        for (int y = static_cast<int>(play.center().y()); y < play.bottom(); ++y) {
            int tags = 0;
            int fills = 0;
            for (int x = left; x <= right; ++x) {
                const QColor colour = image.pixelColor(x, y);
                // The last column always takes the branch below, whatever its colour, so that a
                // stretch still open at the end of the strip is closed and counted.
                if (x < right && !test::near(colour, Qt::white, 0.01)) {
                    fills += test::near(colour, grey(0.94), 0.004) ? 1 : 0;
                    continue;
                }
                // Six background pixels are the least for a tag, so a letter whose antialiased
                // edge happens to match the grey is not counted as one.
                tags += fills >= 6 ? 1 : 0;
                fills = 0;
            }
            most = std::max(most, tags);
        }
        return most;
    };
    // Tempo, key and creation time are all set, which makes three tags. Only their number is
    // checked, so the current time does no harm here.
    AudioFile record{QUuid::createUuid(),
                     QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav")),
                     QStringLiteral("deep house"),
                     QDateTime::currentDateTime(),
                     QStringLiteral("a.wav"),
                     std::nullopt,
                     124,
                     QStringLiteral("Am")};
    EXPECT_EQ(tagRuns(record), 3);
    // A sound without a key has no key tag, rather than an empty one.
    AudioFile keyless = record;
    keyless.key = std::nullopt;
    // Tempo and creation time are left. The copy was made before the original loses its time
    // below.
    EXPECT_EQ(tagRuns(keyless), 2);
    record.createdAt = QDateTime();
    EXPECT_EQ(tagRuns(record), 2);
}

} // namespace
} // namespace quorvel
