#include "ui/composer/KeyButton.h"
#include "Rendering.h"
#include "ui/kit/Palette.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

class KeyButtonTest : public ::testing::Test {
protected:
    KeyButtonTest() {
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
            if (c.hovered)
                enterAt(button.bodyRect().center());
            else
                leave();
            EXPECT_EQ(button.isHovered(), c.hovered);
            const QImage image = test::render(button, ratio);
            EXPECT_COLOUR(test::colourAt(image, fillPoint()), c.fill);
            EXPECT_COLOUR(test::colourAt(image, borderPoint()), c.border);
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
