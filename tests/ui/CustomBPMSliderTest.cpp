#include "ui/composer/CustomBPMSlider.h"
#include "Rendering.h"
#include "ui/kit/Palette.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

class CustomBPMSliderTest : public ::testing::Test {
protected:
    CustomBPMSliderTest() {
        slider.resize(QSize(280, CustomBPMSlider::bodyHeight).grownBy(CustomBPMSlider::overhang()));
    }

    // Sends a mouse event at `x` points from the track's leading edge, on the track's line
    // (or `y` points below its centre).
    bool send(QEvent::Type type, qreal x, qreal y = 0) {
        const QRectF body = slider.bodyRect();
        const QPointF at(body.left() + x, body.center().y() + y);
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, slider.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &event);
        return event.isAccepted();
    }
    // Where the thumb's centre stands, from the track's leading edge.
    qreal thumbX() const { return slider.thumbRect().center().x() - slider.bodyRect().left(); }

    int updates = 0;
    CustomBPMSlider slider{120, 60, 200, [this] { ++updates; }};
};

TEST_F(CustomBPMSliderTest, DraggingTheThumbFollowsTheUpdateRule) {
    struct Case {
        qreal x;
        double value;
    };
    // Width 280 over 60...200; 60.5 rounds away from zero to 61.
    for (const Case& c : {Case{140, 130}, Case{1, 61}, Case{-20, 60}, Case{400, 200}}) {
        SCOPED_TRACE(c.x);
        slider.setValue(120);
        updates = 0;
        ASSERT_TRUE(send(QEvent::MouseButtonPress, thumbX()));
        send(QEvent::MouseMove, c.x, 30); // the pointer may leave the track vertically
        send(QEvent::MouseButtonRelease, c.x);
        EXPECT_EQ(slider.value(), c.value);
        EXPECT_EQ(updates, 2) << "the press and the move";
    }
}

TEST_F(CustomBPMSliderTest, UpdateRuleHandlesDegenerateTracks) {
    EXPECT_EQ(CustomBPMSlider::valueAt(0, 0, 60, 200), 60);
    EXPECT_EQ(CustomBPMSlider::valueAt(std::nan(""), 280, 60, 200), 60);
    EXPECT_EQ(CustomBPMSlider::valueAt(-0.5, 280, -10, -5), -10);
    EXPECT_EQ(CustomBPMSlider::valueAt(140, 280, -10, -5), -8); // -7.5 rounds away from zero
}

TEST_F(CustomBPMSliderTest, PressingTheThumbWithoutMovingUpdatesOnceToTheValueUnderThePointer) {
    QSignalSpy changes(&slider, &CustomBPMSlider::valueChanged);
    // The thumb's centre stands at 120 points; 3 points right of it lies 121.5, rounded to 122.
    ASSERT_TRUE(send(QEvent::MouseButtonPress, thumbX() + 3));
    send(QEvent::MouseButtonRelease, thumbX() + 3);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(slider.value(), 122);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toDouble(), 122);

    // Pressing again on the same spot changes nothing but is still an update.
    updates = 0;
    send(QEvent::MouseButtonPress, thumbX());
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(CustomBPMSliderTest, PressesOutsideTheThumbPassToTheParent) {
    EXPECT_FALSE(send(QEvent::MouseButtonPress, 250));
    EXPECT_FALSE(send(QEvent::MouseMove, 250));
    EXPECT_FALSE(send(QEvent::MouseButtonPress, thumbX(), 12)); // below the thumb
    EXPECT_EQ(slider.value(), 120);
    EXPECT_EQ(updates, 0);
}

TEST_F(CustomBPMSliderTest, OwnerWritesRedrawWithoutCallingBack) {
    QSignalSpy changes(&slider, &CustomBPMSlider::valueChanged);
    slider.setValue(200);
    slider.setValue(200);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(thumbX(), 280);
}

TEST_F(CustomBPMSliderTest, DrawsTrackFillAndThumb) {
    slider.setValue(130); // the middle: f = 0.5
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = test::render(slider, ratio);
        const QRectF body = slider.bodyRect();
        const qreal line = body.center().y();
        EXPECT_COLOUR(test::colourAt(image, {body.left() + 60, line}), grey(0.145));
        EXPECT_COLOUR(test::colourAt(image, {body.left() + 220, line}), QColor(Qt::white));
        // The track is 4 points high: 3 points above its centre the backdrop shows.
        EXPECT_COLOUR(test::colourAt(image, {body.left() + 220, line - 3}), test::backdrop());
        // The thumb: dark inside, standing above the track.
        EXPECT_COLOUR(test::colourAt(image, {body.left() + 140, line - 5}), grey(0.145));
    }
    // At the lower bound the thumb's centre is the track's leading edge, so half of it
    // stands before the track.
    slider.setValue(60);
    const QImage image = test::render(slider, 2);
    const QRectF body = slider.bodyRect();
    EXPECT_COLOUR(test::colourAt(image, {body.left() - 4, body.center().y()}), grey(0.145));
    // Its white ring lies on the outline (7.25 to 8.75 points from the centre).
    EXPECT_COLOUR(test::colourAt(image, {body.left(), body.center().y() - 7.75}),
                  QColor(Qt::white));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Keys move the value like a drag does (telling the owner), within the range.
TEST_F(CustomBPMSliderTest, KeysStepTheValueWithinTheRange) {
    EXPECT_EQ(slider.focusPolicy(), Qt::TabFocus); // Tab only: a press keeps the focus where it is
    struct Case {
        const char* name;
        double from;
        Qt::Key key;
        double value;
    };
    const Case cases[] = {
        {"right", 120, Qt::Key_Right, 121},
        {"up", 120, Qt::Key_Up, 121},
        {"left", 120, Qt::Key_Left, 119},
        {"down", 120, Qt::Key_Down, 119},
        {"page up", 120, Qt::Key_PageUp, 130},
        {"page down", 120, Qt::Key_PageDown, 110},
        {"home", 120, Qt::Key_Home, 60},
        {"end", 120, Qt::Key_End, 200},
        {"page up near the top", 195, Qt::Key_PageUp, 200},
        {"page down near the bottom", 64, Qt::Key_PageDown, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slider.setValue(c.from);
        updates = 0;
        QTest::keyClick(&slider, c.key);
        EXPECT_EQ(slider.value(), c.value);
        EXPECT_EQ(updates, 1);
    }
    // At an end, a key towards it changes nothing and tells nobody.
    slider.setValue(200);
    updates = 0;
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.value(), 200);
    EXPECT_EQ(updates, 0);
}

// A screen reader sees a slider with its value, sets it and steps it like the keys do: clamped,
// whole numbers, the owner told once per change.
TEST_F(CustomBPMSliderTest, AScreenReaderReadsSetsAndStepsTheValue) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Tempo"));
    QAccessibleValueInterface* value = face->valueInterface();
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(value, nullptr);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(value->minimumValue().toDouble(), 60);
    EXPECT_EQ(value->maximumValue().toDouble(), 200);

    struct Case {
        const char* name;
        double from;
        std::function<void()> act;
        double value;
        int updates;
    };
    const auto set = [&](double to) { return [=] { value->setCurrentValue(to); }; };
    const auto action = [&](const QString& name) { return [=] { actions->doAction(name); }; };
    const Case cases[] = {
        {"set", 120, set(128), 128, 1},
        {"set a fraction", 120, set(99.6), 100, 1},
        {"set above the range", 120, set(500), 200, 1},
        {"set below the range", 120, set(-5), 60, 1},
        {"set the same", 120, set(120), 120, 0},
        {"increase", 120, action(QAccessibleActionInterface::increaseAction()), 121, 1},
        {"decrease", 120, action(QAccessibleActionInterface::decreaseAction()), 119, 1},
        {"increase at the top", 200, action(QAccessibleActionInterface::increaseAction()), 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slider.setValue(c.from);
        updates = 0;
        c.act();
        EXPECT_EQ(slider.value(), c.value);
        EXPECT_EQ(value->currentValue().toDouble(), c.value);
        EXPECT_EQ(face->text(QAccessible::Value),
                  QString::number(c.value) + QStringLiteral(" BPM"));
        EXPECT_EQ(updates, c.updates);
    }
}

} // namespace
} // namespace quorvel
