#include "Rendering.h"
#include "ui/composer/CreateButton.h"
#include "ui/kit/Palette.h"
#include "ui/library/LibraryHeader.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CreateButtonTest, ThreeLooksAtBothScales) {
    CreateButton button;
    button.resize(QSize(408, CreateButton::bodyHeight).grownBy(CreateButton::overhang()));
    struct Row {
        const char* name;
        bool ready;
        bool generating;
        QColor fill;
        QColor label;
        bool shadow;
    };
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
            EXPECT_COLOUR(test::colourAt(image, {body.left() + 20, body.center().y()}), row.fill);
            // Rounded corners: the very corner shows what lies behind.
            EXPECT_COLOUR(test::colourAt(image, body.topLeft() + QPointF(0.5, 0.5)),
                          test::backdrop());
            EXPECT_GT(test::countNear(image, button.labelRect(), row.label, 0.08), 30);
            // The glyph is white in every look: the bolt, or the activity indicator.
            EXPECT_GT(test::countNear(image, button.glyphRect(), Qt::white, 0.25), 4);
            const QColor below = test::colourAt(image, {body.center().x(), body.bottom() + 2});
            if (row.shadow)
                EXPECT_LT(below.valueF(), test::backdrop().valueF() - 0.01);
            else
                EXPECT_COLOUR(below, test::backdrop());
        }
    }
    EXPECT_EQ(button.label(), QStringLiteral("Create"));
}

TEST(LibraryHeaderTest, TheBadgeShowsTheExactCount) {
    LibraryHeader header;
    header.resize(600, header.sizeHint().height());
    struct Row {
        qsizetype count;
        QString text;
    };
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
            EXPECT_EQ(test::countNear(image, QRectF(400, 0, 164, header.height()), grey(0.145)), 0);
            continue;
        }
        EXPECT_EQ(badge.right(), 600 - 36);
        EXPECT_GT(badge.width(), previousWidth);
        previousWidth = badge.width();
        EXPECT_COLOUR(test::colourAt(image, {badge.left() + 4, badge.center().y()}), grey(0.145));
        EXPECT_GT(test::countNear(image, badge.adjusted(8, 3, -8, -3), Qt::white, 0.1), 6);
    }
}

} // namespace
} // namespace quorvel
