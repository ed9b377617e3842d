/*
 * Checks one key tile by itself and then the whole grid of keys with the keyboard. The tile's
 * tests send enter, leave and mouse events straight to the widget, so hover does not depend on
 * where the real pointer is, and its looks are sampled from a rendered image. The grid's test
 * needs a shown, active window because it follows real focus, and it checks focus, the single Tab
 * stop and the recorded presses together.
 */
#include "ui/composer/KeyButton.h"
#include "Rendering.h"
#include "ui/composer/KeySection.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

class KeyButtonTest : public ::testing::Test {
protected:
    KeyButtonTest() {
        // The widget is larger than its 64-point-wide tile by the overhang, so the tests can also
        // point at the margin around the tile.
        button.resize(QSize(64, KeyButton::bodyHeight).grownBy(KeyButton::overhang()));
    }

    void enterAt(const QPointF& at) {
        QEnterEvent enter(at, button.mapToGlobal(at), button.mapToGlobal(at));
        QCoreApplication::sendEvent(&button, &enter);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &event);
    }
    // A point of the tile's fill away from the label, and one on its 1-point border.
    QPointF fillPoint() const { return button.bodyRect().topLeft() + QPointF(10, 4); }
    QPointF borderPoint() const {
        return {button.bodyRect().left() + 0.5, button.bodyRect().center().y()};
    }
    // Trimming 16 points from the sides and 6 from top and bottom leaves the border out of the
    // count; of the 64 points of width, 32 remain.
    int whiteLabelPixels(const QImage& image) const {
        return test::countNear(image, button.bodyRect().adjusted(16, 6, -16, -6), QColor(Qt::white),
                               0.1);
    }

    int clicks = 0;
    KeyButton button{MusicalKey::aSharpMinor, false, [this] { ++clicks; }};
};

TEST_F(KeyButtonTest, LooksFollowSelectionAndHover) {
    struct Case {
        const char* name;
        bool selected;
        bool hovered;
        QColor fill;
        QColor border;
        bool whiteLabel;
    };
    // Selection wins over hover: the last two rows expect the same colours.
    const Case cases[] = {
        {"plain", false, false, Qt::white, grey(0.88), false},
        {"hovered", false, true, grey(0.92), grey(0.88), false},
        {"selected", true, false, grey(0.145), grey(0.145), true},
        {"selected and hovered", true, true, grey(0.145), grey(0.145), true},
    };
    for (const Case& c : cases) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ratio));
            button.setSelected(c.selected);
            // One button serves all cases, so hover is set or cleared each time; otherwise it
            // would carry over from the case before.
            if (c.hovered)
                enterAt(button.bodyRect().center());
            else
                leave();
            EXPECT_EQ(button.isHovered(), c.hovered);
            const QImage image = test::render(button, ratio);
            EXPECT_COLOUR(test::colourAt(image, fillPoint()), c.fill);
            EXPECT_COLOUR(test::colourAt(image, borderPoint()), c.border);
            // White pixels can tell the label only on a dark fill, since a plain tile is white
            // itself; the other cases look for the label's dark grey.
            if (c.whiteLabel)
                EXPECT_GT(whiteLabelPixels(image), 4);
            else
                EXPECT_GT(test::countNear(image, button.bodyRect().adjusted(16, 6, -16, -6),
                                          grey(0.25), 0.1),
                          4);
        }
    }
}

TEST_F(KeyButtonTest, HoverTracksTheTileNotTheShadowAroundIt) {
    enterAt(QPointF(button.bodyRect().center().x(), button.bodyRect().bottom() + 3));
    EXPECT_FALSE(button.isHovered());
    const QPointF centre = button.bodyRect().center();
    // The pointer is already inside the widget, so no second enter event comes; a move with no
    // button held must switch the hover on.
    QMouseEvent move(QEvent::MouseMove, centre, button.mapToGlobal(centre), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &move);
    EXPECT_TRUE(button.isHovered());
    leave();
    EXPECT_FALSE(button.isHovered());
}

TEST_F(KeyButtonTest, ClickOnTheTileRunsTheActionOnce) {
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.bodyRect().center().toPoint());
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(
        &button, Qt::LeftButton, {},
        QPoint(int(button.bodyRect().center().x()), int(button.bodyRect().bottom()) + 3));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.text(), QStringLiteral("A#m"));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The key grid is one Tab stop: arrows move within its four rows of six, Space presses.
TEST(KeyGridKeys, ArrowsMoveWithinTheGridAndSpacePresses) {
    QList<MusicalKey> pressed;
    QWidget window;
    // Declared after the window and the list, the section is destroyed first: it leaves its parent
    // before the window deletes its children, and its callback never outlives the list it writes
    // to.
    KeySection section([&](MusicalKey key) { pressed.append(key); }, &window);
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below would fail without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QList<KeyButton*>& buttons = section.buttons();
    const auto focusable = [&] {
        int count = 0;
        for (KeyButton* button : buttons)
            count += (button->focusPolicy() & Qt::TabFocus) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(section.tabStop(), section.button(MusicalKey::cMajor));
    EXPECT_EQ(focusable(), 1);
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus(); // the window handed its first control the focus
    // The stop follows the selected key while the grid has no focus.
    section.setSelectedKey(MusicalKey::aMinor);
    EXPECT_EQ(section.tabStop(), section.button(MusicalKey::aMinor));

    struct Case {
        MusicalKey from;
        Qt::Key key;
        MusicalKey to;
    };
    // Down moves six keys on: C major, first in its row, leads to F sharp major below it, and from
    // there to C minor. Home and End stay in the row, so End takes D major to F major, the sixth
    // key.
    const Case cases[] = {
        {MusicalKey::cMajor, Qt::Key_Right, MusicalKey::cSharpMajor},
        {MusicalKey::cMajor, Qt::Key_Left, MusicalKey::cMajor}, // the edge holds
        {MusicalKey::cMajor, Qt::Key_Down, MusicalKey::fSharpMajor},
        {MusicalKey::fSharpMajor, Qt::Key_Down, MusicalKey::cMinor}, // into the minor keys
        {MusicalKey::bMinor, Qt::Key_Down, MusicalKey::bMinor},
        {MusicalKey::cMinor, Qt::Key_Up, MusicalKey::fSharpMajor},
        {MusicalKey::dMajor, Qt::Key_End, MusicalKey::fMajor},
        {MusicalKey::fMajor, Qt::Key_Home, MusicalKey::cMajor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.rawValue().toStdString() + " " + std::to_string(c.key));
        section.button(c.from)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(section.button(c.from), c.key);
        EXPECT_TRUE(section.button(c.to)->hasFocus());
        EXPECT_EQ(section.tabStop(), section.button(c.to));
        EXPECT_EQ(focusable(), 1);
    }
    EXPECT_TRUE(pressed.isEmpty()); // moving presses nothing
    section.button(MusicalKey::eMinor)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(section.button(MusicalKey::eMinor), Qt::Key_Space);
    EXPECT_EQ(pressed, QList<MusicalKey>{MusicalKey::eMinor});
}

} // namespace
} // namespace quorvel
