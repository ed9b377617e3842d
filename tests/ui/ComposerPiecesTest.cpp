/*
 * Renders composer and library widgets off screen and checks them in two ways: by sampling colours
 * in the picture, and by reading their state and their accessibility interfaces. The picture tests
 * set a state, render, then look at points and areas the widget itself reports, such as its body
 * or badge rectangle. The tempo test sends keys and menu actions to the chip and reads the result
 * from the setting the header was given. The accessibility tests run one loop over a table of
 * widgets, so a new widget needs only a new row.
 */
#include "Rendering.h"
#include "core/ProjectTempo.h"
#include "ui/composer/CreateButton.h"
#include "ui/composer/ErrorBox.h"
#include "ui/composer/KeyButton.h"
#include "ui/composer/KeySection.h"
#include "ui/composer/PartsSection.h"
#include "ui/composer/StemSelectionButton.h"
#include "ui/composer/TakeSection.h"
#include "ui/kit/Palette.h"
#include "ui/library/FilterChip.h"
#include "ui/library/LibraryHeader.h"
#include "ui/library/ProjectTempoChip.h"
#include "ui/signin/ErrorLine.h"

#include <QAccessible>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quorvel {
namespace {

TEST(CreateButtonTest, ThreeLooksAtBothScales) {
    CreateButton button;
    // The widget is larger than its body by the overhang, which leaves room inside the picture for
    // the shadow sampled below the body.
    button.resize(QSize(408, CreateButton::bodyHeight).grownBy(CreateButton::overhang()));
    struct Row {
        const char* name;
        bool ready;
        bool generating;
        QColor fill;
        QColor label;
        bool shadow;
    };
    // One button goes through the rows in turn, so each row also checks that the look before it is
    // gone. The generating row is ready too, so its lighter fill shows that generating decides the
    // look when both are set.
    const Row rows[] = {
        {"generating", true, true, grey(0.25), Qt::white, true},
        {"ready", true, false, grey(0.145), Qt::white, true},
        {"not ready", false, false, grey(0.88), grey(0.55), false},
    };
    for (const Row& row : rows) {
        button.setState(row.ready, row.generating);
        const QRectF body = button.bodyRect();
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(ratio));
            const QImage image = test::render(button, ratio);
            // The sample sits 20 points in from the left edge at mid height; it has to miss the
            // label and the glyph, or it would not match the fill.
            EXPECT_COLOUR(test::colourAt(image, {body.left() + 20, body.center().y()}), row.fill);
            // Rounded corners: the very corner shows what lies behind.
            EXPECT_COLOUR(test::colourAt(image, body.topLeft() + QPointF(0.5, 0.5)),
                          test::backdrop());
            // The floor of 30 pixels is the same at both scales, so it has to be low enough for
            // the 1x picture, where the label covers about a quarter as many pixels as at 2x.
            EXPECT_GT(test::countNear(image, button.labelRect(), row.label, 0.08), 30);
            // The glyph is white in every look: the bolt, or the activity indicator.
            EXPECT_GT(test::countNear(image, button.glyphRect(), Qt::white, 0.25), 4);
            // Two points under the body only the shadow can change the backdrop: it must darken it
            // by more than 0.01, and a button without one must leave the backdrop as it was.
            const QColor below = test::colourAt(image, {body.center().x(), body.bottom() + 2});
            if (row.shadow)
                EXPECT_LT(below.valueF(), test::backdrop().valueF() - 0.01);
            else
                EXPECT_COLOUR(below, test::backdrop());
        }
    }
    // Read after the loop, so it covers the not ready state that the last row leaves behind.
    EXPECT_EQ(button.label(), QStringLiteral("Create"));
}

TEST(LibraryHeaderTest, TheBadgeShowsTheExactCount) {
    LibraryHeader header;
    header.resize(600, header.sizeHint().height());
    struct Row {
        qsizetype count;
        QString text;
    };
    // The counts must stay in rising order, since each badge shown has to be wider than the one
    // before it.
    const Row rows[] = {
        {0, QString()}, {1, QStringLiteral("1")}, {10000, QStringLiteral("10,000")}};
    qreal previousWidth = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        header.setCount(row.count);
        EXPECT_EQ(header.badgeText(), row.text);
        const QImage image = test::render(header, 2);
        const QRectF badge = header.badgeRect();
        if (row.text.isEmpty()) {
            EXPECT_TRUE(badge.isEmpty());
            // With no count, the 164 points that end at x = 564, where a badge would have its
            // right edge, must hold no pixel of the badge's dark fill.
            EXPECT_EQ(test::countNear(image, QRectF(400, 0, 164, header.height()), grey(0.145)), 0);
            continue;
        }
        // The right edge stays 36 points from the header's edge, at 564 of 600, so a longer number
        // widens the badge to the left.
        EXPECT_EQ(badge.right(), 600 - 36);
        EXPECT_GT(badge.width(), previousWidth);
        previousWidth = badge.width();
        EXPECT_COLOUR(test::colourAt(image, {badge.left() + 4, badge.center().y()}), grey(0.145));
        EXPECT_GT(test::countNear(image, badge.adjusted(8, 3, -8, -3), Qt::white, 0.1), 6);
    }
}

// The project tempo's chip in the header's first row, between the title and the sort button
// at any width the pane takes: it says the setting, the composer slider's keys move the tempo,
// and its menu turns the setting on and picks the key.
TEST(LibraryHeaderTest, TheProjectTempoChipSaysAndChangesTheSetting) {
    // Declared before the header so that it is destroyed after it; the header's chip changes this
    // very object.
    ProjectTempo tempo;
    LibraryHeader header;
    header.setProjectTempo(tempo);
    header.setCount(10000);
    ProjectTempoChip& chip = *header.projectTempoChip();
    EXPECT_EQ(chip.text(), QStringLiteral("Project tempo"));
    EXPECT_FALSE(chip.isChecked());

    chip.setFocus();
    // Only the net result of the two keys is checked, so neither step is pinned by itself.
    QTest::keyClick(&chip, Qt::Key_PageUp);
    QTest::keyClick(&chip, Qt::Key_Left);
    EXPECT_EQ(tempo.setting().bpm, 129);
    QTest::keyClick(&chip, Qt::Key_End);
    EXPECT_EQ(tempo.setting().bpm, 200);
    QTest::keyClick(&chip, Qt::Key_Home);
    EXPECT_EQ(tempo.setting().bpm, 60);
    // This value has to last to the end of the test, as the chip's text is later expected to start
    // with 124 BPM.
    chip.tempoBox()->setValue(124);
    EXPECT_EQ(tempo.setting().bpm, 124);

    // The menu's order matters here: the first action is the switch and the last one holds the
    // submenu of keys.
    chip.menu()->actions().first()->trigger();
    EXPECT_TRUE(tempo.isOn());
    QMenu* keys = chip.menu()->actions().last()->menu();
    ASSERT_NE(keys, nullptr);
    for (QAction* action : keys->actions()) {
        if (action->text() == u"Am")
            action->trigger();
    }
    EXPECT_EQ(tempo.setting().key, MusicalKey::aMinor);
    EXPECT_EQ(chip.text(), QStringLiteral("124 BPM · Am"));
    EXPECT_TRUE(chip.isChecked());

    // The chip now carries its tempo and key text next to a five-digit badge; at both widths it
    // must keep its full size hint and not be squeezed.
    for (const int width : {header.sizeHint().width(), 600}) {
        SCOPED_TRACE(width);
        header.resize(width, header.sizeHint().height());
        const QRect placed = chip.geometry();
        EXPECT_GE(placed.left(), header.titleRect().right());
        EXPECT_LE(placed.right(), header.sortButton()->geometry().left());
        EXPECT_EQ(placed.size(), chip.sizeHint());
    }
    // Set the variable to a file path to save the header at 2x for viewing; without it nothing is
    // written.
    if (const QString out = qEnvironmentVariable("QUORVEL_PREVIEW_HEADER"); !out.isEmpty())
        test::render(header, 2).save(out);
}

// A screen reader toggles the check buttons the way Space does: by a click, which their owners
// act on. (Qt's own Toggle would flip the check mark and tell nobody.) The state it reads is
// the button's.
TEST(ScreenReaderTest, TogglingACheckButtonClicksIt) {
    int keyPresses = 0;
    int stemPresses = 0;
    struct Case {
        const char* name;
        // A factory, so each button is built in its own turn and the unique_ptr in the loop
        // deletes it before the next one.
        std::function<QAbstractButton*()> make;
        int* ownerCalls;
    };
    const Case cases[] = {
        {"key",
         [&] {
             return new KeyButton(*MusicalKey::fromRawValue(QStringLiteral("F#m")), false,
                                  [&] { ++keyPresses; });
         },
         &keyPresses},
        {"part",
         [&] { return new StemSelectionButton(StemType::drums, false, [&] { ++stemPresses; }); },
         &stemPresses},
        {"loop switch", [] { return new LoopToggle; }, nullptr},
        {"filter chip",
         [] {
             auto* chip = new FilterChip(QStringLiteral("Drums"));
             chip->setCheckable(true);
             return chip;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QAbstractButton> button(c.make());
        QSignalSpy clicks(button.get(), &QAbstractButton::clicked);
        // Qt owns the interface it returns, so the test must not delete it.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button.get());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::CheckBox);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
        ASSERT_NE(face->actionInterface(), nullptr);
        ASSERT_TRUE(face->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // QAbstractButton emits clicked for a click but not for setChecked or toggle, so one
        // signal shows that the action took the click path.
        EXPECT_EQ(clicks.count(), 1);
        if (c.ownerCalls) {
            EXPECT_EQ(*c.ownerCalls, 1);
        }
        EXPECT_TRUE(face->state().checkable);
        // Compared with the button and not with a fixed value, since a row does not say whether
        // the click leaves its button checked.
        EXPECT_EQ(face->state().checked, button->isChecked());
    }
}

// Errors are alerts named by their message (announced when they appear); the key grid and the
// parts are groups named by their headings.
TEST(ScreenReaderTest, ErrorsAreAlertsAndSectionsAreNamedGroups) {
    ErrorBox box;
    box.setMessage(QStringLiteral("Can't reach the sound service."));
    ErrorLine line;
    line.setText(QStringLiteral("Wrong password."));
    // The callbacks do nothing because no key or part is pressed here; only roles and names are
    // read.
    KeySection keys([](MusicalKey) {});
    PartsSection parts([](StemType) {});
    struct Case {
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
        QString spoken;
    };
    // The rows point to the widgets above, whose messages are already set, because the alerts take
    // their spoken names from them.
    const Case cases[] = {
        {"error box", &box, QAccessible::AlertMessage,
         QStringLiteral("Can't reach the sound service.")},
        {"sign-in error", &line, QAccessible::AlertMessage, QStringLiteral("Wrong password.")},
        {"key grid", &keys, QAccessible::Grouping, QStringLiteral("Key")},
        {"parts", &parts, QAccessible::Grouping, QStringLiteral("Parts")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), c.role);
        EXPECT_EQ(face->text(QAccessible::Name), c.spoken);
    }
}

} // namespace
} // namespace quorvel
