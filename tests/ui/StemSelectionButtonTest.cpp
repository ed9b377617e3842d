/*
 * Tests a stem button's label and symbol for four stem types, its painted colours when unselected
 * and selected, and which clicks reach its callback. The painting and click tests share a fixture
 * whose drums button starts unselected and counts callback runs. GoogleTest builds that fixture
 * anew for each test, so the count starts at zero. Sample points come from rectangles the button
 * itself reports, so they follow its layout instead of fixed widget coordinates.
 */
#include "ui/composer/StemSelectionButton.h"
#include "Rendering.h"
#include "ui/kit/Palette.h"

#include <QTest>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(StemSelectionButton, ShowsEachPartWithItsNameAndSymbol) {
    struct Case {
        StemType stem;
        const char* label;
        const char* symbol;
    };
    const Case cases[] = {{StemType::vocals, "Vocals", "mic.fill"},
                          {StemType::drums, "Drums", "circle.grid.2x2.fill"},
                          {StemType::bass, "Bass", "waveform"},
                          {StemType::other, "Other", "music.note"}};
    for (const Case& c : cases) {
        const StemSelectionButton button(c.stem, false, {});
        EXPECT_EQ(button.text(), QString::fromLatin1(c.label));
        EXPECT_EQ(StemSelectionButton::symbolName(c.stem), QString::fromLatin1(c.symbol));
    }
}

class StemSelectionButtonTest : public ::testing::Test {
protected:
    StemSelectionButtonTest() {
        // The widget is larger than its body by the overhang, which gives the click test a point
        // inside the widget but outside the row.
        button.resize(
            QSize(408, StemSelectionButton::bodyHeight).grownBy(StemSelectionButton::overhang()));
    }

    // Declared before the button because members are built in order and destroyed in reverse, so
    // the counter exists for as long as the callback can run.
    int clicks = 0;
    StemSelectionButton button{StemType::drums, false, [this] { ++clicks; }};
};

TEST_F(StemSelectionButtonTest, LooksOfTheTwoStates) {
    struct Case {
        bool selected;
        QColor row;
        QColor border;
        QColor disc;
        QColor boxCentre;
        QColor boxOutline;
    };
    const Case cases[] = {
        // Unselected: an empty box with a grey outline on a white row.
        {false, Qt::white, grey(0.9), grey(0.96), Qt::white, grey(0.75)},
        // Selected: a dark box carrying a white check mark, on a light grey row.
        {true, grey(0.97), grey(0.145), grey(0.145), grey(0.145), grey(0.145)},
    };
    for (const Case& c : cases) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::to_string(c.selected) + " at " + std::to_string(ratio));
            button.setSelected(c.selected);
            const QImage image = test::render(button, ratio);
            const QRectF body = button.bodyRect();
            const QRectF disc = button.discRect();
            const QRectF box = button.checkBoxRect();
            EXPECT_COLOUR(test::colourAt(image, {body.center().x(), body.top() + 5}), c.row);
            EXPECT_COLOUR(test::colourAt(image, {body.center().x(), body.top() + 0.5}), c.border);
            EXPECT_COLOUR(test::colourAt(image, disc.topLeft() + QPointF(6, 14)), c.disc);
            // The sample sits off the centre so that it misses the white check mark: a selected
            // box must still be dark here.
            EXPECT_COLOUR(test::colourAt(image, box.center() + QPointF(-5, 5)), c.boxCentre);
            EXPECT_COLOUR(test::colourAt(image, {box.left() + 0.75, box.center().y()}),
                          c.boxOutline);
            // Insetting by 3 points on each side leaves 12 by 12 points of an 18-point box.
            // Unselected, all of it must be white: 144 pixels at 1x, 576 at 2x. Selected, more
            // than 6 white pixels prove that a mark is drawn without fixing its shape.
            const int whiteInBox =
                test::countNear(image, box.adjusted(3, 3, -3, -3), QColor(Qt::white), 0.1);
            if (c.selected)
                EXPECT_GT(whiteInBox, 6);
            else
                EXPECT_EQ(whiteInBox, int(std::pow(12 * ratio, 2)));
        }
    }
}

TEST_F(StemSelectionButtonTest, ClickOnTheRowRunsTheAction) {
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.bodyRect().center().toPoint());
    // The check box lies in the row and must run the same action once, bringing the count to 2.
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.checkBoxRect().center().toPoint());
    EXPECT_EQ(clicks, 2);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2)); // in the shadow around it
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace quorvel
