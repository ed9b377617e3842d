#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace quorvel::test {

// The opaque colour every widget is rendered on, so that what a widget leaves transparent
// is told apart from white and from the greys it paints.
QColor backdrop();

// Renders `widget` (at its current size) on the backdrop into an image with the given
// device pixel ratio.
QImage render(QWidget& widget, qreal pixelRatio);

// The colour of the device pixel under a point given in widget coordinates.
QColor colourAt(const QImage& image, const QPointF& point);

// Whether two colours agree within `tolerance` per component (0...1), allowing for
// antialiasing and rounding; `describe` spells a colour out for failure messages.
bool near(const QColor& actual, const QColor& expected, double tolerance = 0.02);
QString describe(const QColor& colour);

// How many device pixels within `area` (widget coordinates) are near `colour`.
int countNear(const QImage& image, const QRectF& area, const QColor& colour,
              double tolerance = 0.06);

} // namespace quorvel::test

// Prints the colours when a pixel check fails.
#define EXPECT_COLOUR(actual, expected)                                                            \
    EXPECT_TRUE(::quorvel::test::near((actual), (expected)))                                       \
        << "got " << qPrintable(::quorvel::test::describe(actual)) << ", expected "                \
        << qPrintable(::quorvel::test::describe(expected))
