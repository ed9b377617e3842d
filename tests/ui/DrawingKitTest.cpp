/*
 * Checks corner paths, alpha blurring, cached shadows, icon glyphs and the layout of controls that
 * draw beyond their bodies. The path tests ask whether chosen points fall inside an outline. The
 * colour tests paint on a QImage with a device pixel ratio, end the painter, then read pixels back
 * at positions given in points. The blur is compared with a sum worked out here from the weights
 * of gaussianKernel itself, so errors in those weights must show in the separate checks of their
 * count, their total and the spread square. The layout test shows a real window and compares
 * widget positions.
 */
#include "Rendering.h"
#include "ui/composer/KeyButton.h"
#include "ui/composer/StemSelectionButton.h"
#include "ui/kit/GaussianBlur.h"
#include "ui/kit/Icons.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace quorvel {
namespace {

TEST(SmoothRoundedRect, FillsItsRectangleExceptTheFourCorners) {
    struct Case {
        QRectF rect;
        qreal radius;
    };
    // A wide row, a tall tile and a shape too small for continuous corners (a circle).
    for (const Case& c :
         {Case{{10, 20, 300, 48}, 10}, Case{{0, 0, 26, 60}, 8}, Case{{5, 5, 16, 16}, 8}}) {
        SCOPED_TRACE(c.radius);
        const QPainterPath path = smoothRoundedRect(c.rect, c.radius);
        EXPECT_NEAR(path.boundingRect().left(), c.rect.left(), 1e-6);
        EXPECT_NEAR(path.boundingRect().top(), c.rect.top(), 1e-6);
        EXPECT_NEAR(path.boundingRect().right(), c.rect.right(), 1e-6);
        EXPECT_NEAR(path.boundingRect().bottom(), c.rect.bottom(), 1e-6);
        const qreal in = 0.1;
        // On a circular corner, a point a quarter radius in from both edges lies 0.75 * 1.414 =
        // 1.06 radii from the arc's centre, just outside. In the 16 by 16 circle that is 2 points
        // in and 8.49 from the centre, against a radius of 8.
        const qreal corner = c.radius * 0.25;
        const QRectF r = c.rect;
        // Middles of the four edges are inside, the four corner tips are not.
        for (const QPointF p :
             {QPointF(r.center().x(), r.top() + in), QPointF(r.center().x(), r.bottom() - in),
              QPointF(r.left() + in, r.center().y()), QPointF(r.right() - in, r.center().y()),
              r.center()})
            EXPECT_TRUE(path.contains(p)) << p.x() << "," << p.y();
        for (const QPointF p : {QPointF(r.left() + corner, r.top() + corner),
                                QPointF(r.right() - corner, r.top() + corner),
                                QPointF(r.left() + corner, r.bottom() - corner),
                                QPointF(r.right() - corner, r.bottom() - corner)})
            EXPECT_FALSE(path.contains(p)) << p.x() << "," << p.y();
    }
}

TEST(SmoothRoundedRect, CornersAreContinuousNotCircular) {
    // A continuous corner leaves the straight edge earlier than a circular arc of the same
    // radius (1.53 radii from the corner instead of 1) and passes farther from the tip, so
    // these points lie inside the circular corner but outside the continuous one: on the
    // diagonal, and 0.8 radii from the corner along an edge.
    const QRectF rect(0, 0, 400, 400);
    const QPainterPath smooth = smoothRoundedRect(rect, 100);
    QPainterPath circular;
    circular.addRoundedRect(rect, 100, 100);
    // The top left arc is centred on (100, 100): (30.7, 30.7) lies 98.0 from it and (80, 2.6) lies
    // 99.4, both barely within the radius of 100. The other two points mirror these in the bottom
    // right corner.
    for (const QPointF p :
         {QPointF(30.7, 30.7), QPointF(369.3, 369.3), QPointF(80, 2.6), QPointF(397.4, 320)}) {
        EXPECT_TRUE(circular.contains(p)) << p.x() << "," << p.y();
        EXPECT_FALSE(smooth.contains(p)) << p.x() << "," << p.y();
    }
}

TEST(GaussianBlur, SpreadsADotSymmetricallyAndKeepsItsMass) {
    // Sigma 2 gives 13 weights: the centre and 6, three sigma, on either side.
    EXPECT_EQ(gaussianKernel(2).size(), 13u);
    const std::vector<float> kernel = gaussianKernel(2);
    EXPECT_NEAR(std::accumulate(kernel.begin(), kernel.end(), 0.0), 1.0, 1e-5);
    EXPECT_EQ(gaussianKernel(0).size(), 1u);

    QImage mask(41, 41, QImage::Format_Alpha8);
    mask.fill(0);
    // A 5 by 5 square centred on (20, 20), with 18 empty pixels on every side, so the blur has
    // room to spread without losing any of its total over the image's edge.
    for (int y = 18; y <= 22; ++y)
        for (int x = 18; x <= 22; ++x)
            mask.scanLine(y)[x] = 255;
    blurAlphaMask(mask, 3);
    long total = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            total += mask.constScanLine(y)[x];
    // The 2% allowance, about 127 of 6375, leaves room for each pixel being stored as a whole
    // level.
    EXPECT_NEAR(static_cast<double>(total), 25.0 * 255, 25.0 * 255 * 0.02);
    const auto at = [&](int x, int y) { return mask.constScanLine(y)[x]; };
    EXPECT_LT(at(20, 20), 255);
    EXPECT_GT(at(20, 26), 0);
    EXPECT_EQ(at(20, 26), at(20, 14));
    EXPECT_EQ(at(26, 20), at(14, 20));
    // Comparing a column offset with the same row offset catches a blur that treats the two
    // directions differently, which the mirror checks above would miss.
    EXPECT_EQ(at(26, 20), at(20, 26));
}

// Masks whose rows repeat (long runs, runs shorter than the kernel, runs at the image's
// edges) blur as the direct two-dimensional sum does, pixels outside counting as 0.
TEST(GaussianBlur, MasksWithRepeatedRowsBlurAsTheDirectSum) {
    // Rows from top up to but not including bottom, so {0, 30} fills an image 30 rows high.
    struct Band {
        int top;
        int bottom;
    };
    const struct {
        const char* name;
        QSize size;
        std::vector<Band> bands;
        qreal sigma;
    } cases[] = {
        {"one tall band", {60, 80}, {{20, 60}}, 3},
        {"bands shorter than the kernel", {50, 70}, {{10, 14}, {16, 19}, {30, 60}}, 2.5},
        {"bands touching the edges", {40, 50}, {{0, 18}, {30, 50}}, 2},
        {"all the same", {30, 30}, {{0, 30}}, 4},
    };
    for (const auto& c : cases) {
        QImage mask(c.size, QImage::Format_Alpha8);
        mask.fill(0);
        // Each row of a band gets the same bytes, so rows repeat, while 128 at multiples of 7
        // keeps the values along a row uneven. For a width of 60 the filled columns are 15 to 44.
        for (const Band& band : c.bands)
            for (int y = band.top; y < band.bottom; ++y)
                for (int x = c.size.width() / 4; x < c.size.width() * 3 / 4; ++x)
                    mask.scanLine(y)[x] = static_cast<uchar>(x % 7 == 0 ? 128 : 255);
        // blurAlphaMask works in place, and the direct sum needs the pixels as they were before.
        const QImage original = mask.copy();
        blurAlphaMask(mask, c.sigma);
        const std::vector<float> kernel = gaussianKernel(c.sigma);
        // The kernel has an odd length with its centre at this index, so offsets from -reach to
        // reach map to indices 0 to 2 * reach. The weight of a pixel in the plane is the product
        // of its two one-dimensional weights.
        const int reach = static_cast<int>(kernel.size() / 2);
        const auto value = [&](int x, int y) {
            const bool inside = x >= 0 && y >= 0 && x < c.size.width() && y < c.size.height();
            return inside ? double(original.constScanLine(y)[x]) : 0.0;
        };
        int worst = 0;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                double sum = 0;
                for (int dy = -reach; dy <= reach; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx)
                        sum += double(kernel[size_t(dy + reach)]) * kernel[size_t(dx + reach)] *
                               value(x + dx, y + dy);
                worst = std::max(worst, std::abs(mask.constScanLine(y)[x] - int(std::lround(sum))));
            }
        }
        // One level of difference is allowed, as the blur may round at other points than this sum,
        // which rounds once at the end.
        EXPECT_LE(worst, 1) << c.name;
    }
}

class ShadowCacheTest : public ::testing::Test {
protected:
    // A white square of 120 by 120 points. Setting the ratio lets painters work in points while
    // the image holds ratio times as many pixels each way.
    QImage canvas(qreal ratio) {
        QImage image(QSize(120, 120) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        return image;
    }
    // GoogleTest builds a new fixture for each test, so the render count starts afresh and no
    // shadow carries over from another test.
    ShadowCache cache;
};

TEST_F(ShadowCacheTest, RendersOnceAndAgainOnlyWhenSizeColourOrScaleChange) {
    QImage image = canvas(2);
    QPainter painter(&image);
    const Shadow shadow{blackAt(0.1), 4, QPointF(0, 2)};
    cache.drawShadow(painter, QRectF(20, 20, 60, 30), 10, shadow);
    cache.drawShadow(painter, QRectF(30, 40, 60, 30), 10, shadow); // moved only
    EXPECT_EQ(cache.renderCount(), 1);
    cache.drawShadow(painter, QRectF(20, 20, 60, 31), 10, shadow);
    EXPECT_EQ(cache.renderCount(), 2);
    cache.drawShadow(painter, QRectF(20, 20, 60, 30), 10, {blackAt(0.2), 4, QPointF(0, 2)});
    EXPECT_EQ(cache.renderCount(), 3);
    painter.end();
    QImage single = canvas(1);
    QPainter onePainter(&single);
    // The rectangle, corner radius and shadow repeat the first call; only the ratio of the device
    // painted on differs, so the fourth render is due to scale alone.
    cache.drawShadow(onePainter, QRectF(20, 20, 60, 30), 10, shadow);
    EXPECT_EQ(cache.renderCount(), 4);
}

TEST_F(ShadowCacheTest, ShadowFallsByItsOffsetAndFadesOut) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image = canvas(ratio);
        {
            QPainter painter(&image);
            // The shape spans y 20 to 80, so its shadow spans 26 to 86 before blurring. The sample
            // at 84 is 2 points inside the shadow's lower edge, while the one at 16 is 10 points
            // above its upper edge.
            cache.drawShadow(painter, QRectF(20, 20, 80, 60), 10, {blackAt(0.5), 3, QPointF(0, 6)});
        }
        // Under the middle of the shape the shadow has its full colour (black at 0.5 on white).
        EXPECT_COLOUR(test::colourAt(image, {60, 50}), grey(0.5));
        // It reaches further below the shape than above it, and is gone 3 radii further out.
        const double below = test::colourAt(image, {60, 84}).redF();
        const double above = test::colourAt(image, {60, 16}).redF();
        EXPECT_LT(below, above);
        // The comparison above would also pass for a shadow too faint to see; this bound demands a
        // visible one.
        EXPECT_LT(below, 0.97);
        EXPECT_COLOUR(test::colourAt(image, {60, 20 + 60 + 6 + 10}), QColor(Qt::white));
        EXPECT_COLOUR(test::colourAt(image, {5, 50}), QColor(Qt::white));
    }
}

TEST_F(ShadowCacheTest, BlurredEllipseIsCentredAndSoft) {
    QImage image = canvas(2);
    {
        QPainter painter(&image);
        // The canvas starts white, on which a white ellipse would not show. Over black, the red
        // channel reads directly as the ellipse's coverage.
        painter.fillRect(QRectF(0, 0, 120, 120), Qt::black);
        cache.drawBlurredEllipse(painter, {60, 60}, {60, 36}, QColor(Qt::white), 6);
    }
    EXPECT_GT(test::colourAt(image, {60, 60}).redF(), 0.9);
    // Device pixels centred 24.75 points left and right of the centre.
    EXPECT_NEAR(test::colourAt(image, {35.25, 60}).redF(),
                test::colourAt(image, {84.75, 60}).redF(), 0.01);
    // The ellipse is 60 wide, so x = 90 is its unblurred right edge, where a soft outline is near
    // half coverage; a hard one would read close to 0 or 1.
    const double edge = test::colourAt(image, {90, 60}).redF();
    EXPECT_GT(edge, 0.2);
    EXPECT_LT(edge, 0.8);
    // This point is 22 below the ellipse's lower edge at 78, more than three times the blur of 6.
    EXPECT_LT(test::colourAt(image, {60, 100}).redF(), 0.02);
}

TEST(Icons, EveryNamedSymbolHasAGlyphDrawnInsideItsRect) {
    const QStringList names{QStringLiteral("mic.fill"),
                            QStringLiteral("circle.grid.2x2.fill"),
                            QStringLiteral("waveform"),
                            QStringLiteral("music.note"),
                            QStringLiteral("checkmark"),
                            QStringLiteral("bolt.fill"),
                            QStringLiteral("exclamationmark.circle.fill"),
                            QStringLiteral("square.stack.3d.up"),
                            QStringLiteral("play.fill"),
                            QStringLiteral("pause.fill"),
                            QStringLiteral("clock"),
                            QStringLiteral("trash"),
                            QStringLiteral("square.and.arrow.down"),
                            QStringLiteral("eye.fill"),
                            QStringLiteral("eye.slash.fill"),
                            QStringLiteral("arrow.right"),
                            QStringLiteral("person.badge.plus")};
    const QRectF box(0, 0, icons::designSize, icons::designSize);
    QList<QPainterPath> seen;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QPainterPath glyph = icons::named(name);
        ASSERT_FALSE(glyph.isEmpty());
        EXPECT_TRUE(box.contains(glyph.boundingRect()));
        EXPECT_GT(glyph.boundingRect().width() * glyph.boundingRect().height(), 0.3 * 24 * 24);
        // Comparing with all earlier glyphs covers each pair once, so two names cannot share a
        // drawing unnoticed.
        for (const QPainterPath& other : seen)
            EXPECT_NE(glyph, other);
        seen.append(glyph);

        QImage image(QSize(40, 40) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            icons::drawIcon(painter, glyph, QRectF(10, 10, 20, 20), grey(0.145));
        }
        EXPECT_GT(test::countNear(image, QRectF(10, 10, 20, 20), grey(0.145)), 20);
        // At 2x this strip is 80 by 19 pixels and each must stay white. It stops half a point, one
        // pixel, short of the icon's rectangle to leave room for antialiasing.
        EXPECT_EQ(test::countNear(image, QRectF(0, 0, 40, 9.5), QColor(Qt::white), 0.001), 80 * 19);
        EXPECT_EQ(test::countNear(image, QRectF(0, 30.5, 40, 9.5), QColor(Qt::white), 0.001),
                  80 * 19);
    }
    EXPECT_TRUE(icons::named(u"no.such.symbol").isEmpty());
}

TEST(OverhangItem, LayoutsPlaceBodiesExactlyAndLetTheShadowsSpill) {
    // A grid of key buttons 4 points apart over a column of part rows 6 points apart,
    // 36 points from the window's edges, as the composer lays them out.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(24);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    QList<KeyButton*> keys;
    for (int i = 0; i < 4; ++i) {
        // Unlike addWidget, addItem does not make the button a child of the window, so the parent
        // is passed here. The window then owns the buttons, and the layout owns the items.
        keys.append(new KeyButton(MusicalKey::cMajor, false, {}, &window));
        grid->addItem(new OverhangItem(keys.last(), KeyButton::overhang()), i / 2, i % 2);
    }
    column->addLayout(grid);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    QList<StemSelectionButton*> parts;
    for (const StemType stem : {StemType::vocals, StemType::drums}) {
        parts.append(new StemSelectionButton(stem, false, {}, &window));
        rows->addItem(new OverhangItem(parts.last(), StemSelectionButton::overhang()));
    }
    column->addLayout(rows);
    // Takes up the window's spare height, so the rows above stay packed at their set spacing.
    column->addStretch();
    window.resize(480, 400);
    window.show();
    // Positions are read straight away without running the event loop, so any pending layout work
    // must be done now.
    column->activate();

    // Moves a body from its widget's coordinates to the window's. The result is a QRectF, whose
    // right() is left plus width; with QRect, where right() is one less, a gap of 4 would come out
    // as 5.
    const auto body = [](auto* control) {
        return control->bodyRect().translated(QPointF(control->pos()));
    };
    EXPECT_EQ(body(keys[0]).topLeft(), QPointF(36, 36));
    EXPECT_EQ(body(keys[0]).height(), KeyButton::bodyHeight);
    EXPECT_EQ(body(keys[1]).left() - body(keys[0]).right(), 4);
    EXPECT_EQ(body(keys[2]).top() - body(keys[0]).bottom(), 4);
    EXPECT_EQ(body(keys[1]).right(), 480 - 36);
    EXPECT_EQ(body(parts[0]).top() - body(keys[2]).bottom(), 24);
    EXPECT_EQ(body(parts[0]).height(), StemSelectionButton::bodyHeight);
    EXPECT_EQ(body(parts[1]).top() - body(parts[0]).bottom(), 6);
    // The window's 480 less the two margins of 36 leaves 408 for the body alone, the overhang not
    // counted.
    EXPECT_EQ(body(parts[0]).width(), 480 - 72);
    // The widgets themselves reach past the bodies by their overhang.
    EXPECT_EQ(keys[0]->geometry().left(), 36 - KeyButton::overhang().left());
}

} // namespace
} // namespace quorvel
