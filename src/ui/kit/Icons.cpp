/*
 * Builds symbols as paths in the 24-unit design box, finds them by name and paints them at a
 * chosen size. Line figures are laid out as plain paths and then turned into filled outlines, so
 * drawIcon needs a single fill in one colour, and holes cut from a shape show the background. The
 * path that named returns can go straight to drawIcon, which draws nothing for the empty path of
 * an unknown name. Paths are not cached: a call builds its glyph anew.
 */
#include "ui/kit/Icons.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <initializer_list>

namespace quorvel::icons {

namespace {

// The filled outline of a stroked line or curve, with round ends and joins.
QPainterPath stroked(const QPainterPath& line, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Pieces of a stroke can overlap; simplified merges them into one outline without crossings,
    // so the default odd-even fill leaves no gaps there.
    return stroker.createStroke(line).simplified();
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A filled shape with its corners rounded by `rounding`: the shape grown by a round stroke.
QPainterPath softened(const QPainterPath& shape, qreal rounding) {
    // The stroke is centred on the edge, so the shape grows by half of `rounding`: 1.6 adds 0.8
    // all round.
    return shape.united(stroked(shape, rounding));
}

QPainterPath eyeOutline() {
    QPainterPath almond;
    almond.moveTo(1.5, 12);
    almond.cubicTo(4.5, 5.2, 19.5, 5.2, 22.5, 12);
    almond.cubicTo(19.5, 18.8, 4.5, 18.8, 1.5, 12);
    almond.closeSubpath();
    // The hole of radius 4.9 and the pupil of 3.1 leave a clear ring 1.8 wide. The almond's top
    // lies at y = 6.9 and the hole's at 7.1, so a larger hole would soon break through the lid.
    return almond.subtracted(circle({12, 12}, 4.9)).united(circle({12, 12}, 3.1));
}

} // namespace

QPainterPath micFill() {
    QPainterPath stand;
    // Angles run anticlockwise from three o'clock, so this arc goes from the left through the
    // bottom to the right. Without arcMoveTo, arcTo would first draw a line from the origin. The
    // lowest point, 4.5 + 13 = 17.5, is where the stem starts.
    stand.arcMoveTo(QRectF(5.5, 4.5, 13, 13), 180);
    stand.arcTo(QRectF(5.5, 4.5, 13, 13), 180, 180);
    stand.moveTo(12, 17.5);
    stand.lineTo(12, 21);
    stand.moveTo(8.5, 21.2);
    stand.lineTo(15.5, 21.2);
    return roundedRect(QRectF(8.5, 1.8, 7, 12.8), 3.5).united(stroked(stand, 1.8));
}

QPainterPath circleGrid2x2Fill() {
    QPainterPath path;
    for (const QPointF centre : {QPointF(7, 7), QPointF(17, 7), QPointF(7, 17), QPointF(17, 17)})
        path = path.united(circle(centre, 4.3));
    return path;
}

QPainterPath waveform() {
    constexpr qreal heights[] = {5, 11, 18, 9, 15, 10, 5};
    QPainterPath path;
    for (int i = 0; i < 7; ++i) {
        // Bars stand 3 apart from x = 3 to 21, centred on y = 12: the third, 18 high, spans 3 to
        // 21.
        const qreal x = 3 + i * 3;
        const qreal h = heights[i];
        path = path.united(roundedRect(QRectF(x - 0.95, 12 - h / 2, 1.9, h), 0.95));
    }
    return path;
}

QPainterPath musicNote() {
    QPainterPath head;
    head.addEllipse(QPointF(0, 0), 4, 3);
    // The ellipse is built around the origin so that it tilts about its own centre: points are
    // rotated first and moved second, although the calls read the other way. With y growing
    // downwards, -22 lifts the right end.
    head = QTransform().translate(8.4, 18.3).rotate(-22).map(head);
    const QPainterPath stem = roundedRect(QRectF(10.9, 3, 1.9, 15.3), 0.5);
    QPainterPath flag;
    flag.moveTo(11.2, 2.4);
    flag.cubicTo(14, 3.3, 18.6, 4.2, 18.6, 6.2);
    flag.lineTo(18.6, 9.1);
    flag.cubicTo(18.6, 8.1, 14.5, 7.2, 12.8, 6.9);
    flag.closeSubpath();
    return head.united(stem).united(softened(flag, 0.8));
}

QPainterPath checkmark() {
    return stroked(polyline({{4.5, 12.8}, {9.6, 18.2}, {19.5, 5.8}}), 2.6);
}

QPainterPath boltFill() {
    return softened(
        polygon({{14.2, 1.8}, {4.8, 13.6}, {11.2, 13.6}, {9.8, 22.2}, {19.2, 10.4}, {12.8, 10.4}}),
        1.0);
}

QPainterPath exclamationmarkCircleFill() {
    const QPainterPath mark =
        roundedRect(QRectF(10.8, 5.8, 2.4, 8.6), 1.2).united(circle({12, 17.4}, 1.45));
    return circle({12, 12}, 10.5).subtracted(mark);
}

QPainterPath squareStack3dUp() {
    QPainterPath lines = polygon({{12, 2.8}, {21, 7.8}, {12, 12.8}, {3, 7.8}});
    lines.addPath(polyline({{3, 12.2}, {12, 17.2}, {21, 12.2}}));
    lines.addPath(polyline({{3, 16.4}, {12, 21.4}, {21, 16.4}}));
    return stroked(lines, 1.7);
}

QPainterPath playFill() {
    return softened(polygon({{7.2, 4.2}, {19.8, 12}, {7.2, 19.8}}), 1.6);
}

QPainterPath pauseFill() {
    return roundedRect(QRectF(5.8, 3.8, 4.4, 16.4), 1.3)
        .united(roundedRect(QRectF(13.8, 3.8, 4.4, 16.4), 1.3));
}

QPainterPath clock() {
    QPainterPath lines;
    lines.addEllipse(QPointF(12, 12), 9.6, 9.6);
    lines.addPath(polyline({{12, 6.4}, {12, 12}, {15.8, 14.4}}));
    return stroked(lines, 1.8);
}

QPainterPath trash() {
    QPainterPath lines = polyline({{3.8, 6}, {20.2, 6}});
    lines.addPath(polyline({{9, 5.8}, {9, 3.4}, {15, 3.4}, {15, 5.8}}));
    QPainterPath body;
    // The body stays open at the top; the lid's stroke, reaching 0.85 either side of y = 6, covers
    // its ends at 6.4.
    body.moveTo(6, 6.4);
    body.lineTo(6.9, 19.2);
    body.quadTo(7.05, 21.1, 9, 21.1);
    body.lineTo(15, 21.1);
    body.quadTo(16.95, 21.1, 17.1, 19.2);
    body.lineTo(18, 6.4);
    lines.addPath(body);
    lines.addPath(polyline({{10.2, 9.8}, {10.4, 17.4}}));
    lines.addPath(polyline({{13.8, 9.8}, {13.6, 17.4}}));
    return stroked(lines, 1.7);
}

QPainterPath squareAndArrowDown() {
    QPainterPath lines =
        polyline({{8.4, 9.2}, {5.4, 9.2}, {5.4, 21.2}, {18.6, 21.2}, {18.6, 9.2}, {15.6, 9.2}});
    lines.addPath(polyline({{12, 2.6}, {12, 15.2}}));
    lines.addPath(polyline({{8.4, 11.8}, {12, 15.4}, {15.6, 11.8}}));
    return stroked(lines, 1.8);
}

QPainterPath eyeFill() {
    return eyeOutline();
}

QPainterPath eyeSlashFill() {
    const QPainterPath slash = polyline({{4.2, 3.2}, {19.8, 20.8}});
    // The order matters: a band 4.6 wide is cut first and the 1.9 wide slash laid inside it,
    // leaving (4.6 - 1.9) / 2 = 1.35 clear on both sides. The other way round, the cut would erase
    // the slash.
    return eyeOutline().subtracted(stroked(slash, 4.6)).united(stroked(slash, 1.9));
}

QPainterPath arrowRight() {
    QPainterPath lines = polyline({{3.6, 12}, {20, 12}});
    lines.addPath(polyline({{13.4, 5.4}, {20, 12}, {13.4, 18.6}}));
    return stroked(lines, 2.1);
}

QPainterPath lockFill() {
    QPainterPath shackle;
    shackle.moveTo(8, 11);
    shackle.lineTo(8, 7.6);
    // A negative sweep goes clockwise, here from the left over the top to the right. It starts at
    // (8, 7.6), where the leg ends, so no joining line appears. Both legs end at y = 11, inside
    // the body that begins at 10.4.
    shackle.arcTo(QRectF(8, 3.6, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    return roundedRect(QRectF(4.6, 10.4, 14.8, 11.2), 2.4).united(stroked(shackle, 2.3));
}

QPainterPath lockOpenFill() {
    // The shackle swung up, its free leg clear of the body.
    QPainterPath shackle;
    shackle.moveTo(16, 11);
    shackle.lineTo(16, 6.6);
    shackle.arcTo(QRectF(16, 2.6, 8, 8), 180, -180);
    shackle.lineTo(24, 8);
    QPainterPath lock =
        roundedRect(QRectF(1.8, 10.4, 14.8, 11.2), 2.4).united(stroked(shackle, 2.3));
    // The free leg is centred on x = 24 and its stroke reaches 25.15, so the outline is clipped to
    // the design box.
    return lock.intersected(roundedRect(QRectF(0, 0, 24, 24), 0));
}

QPainterPath repeat() {
    QPainterPath lines;
    lines.moveTo(4.4, 12.4);
    lines.lineTo(4.4, 10);
    lines.cubicTo(4.4, 7.6, 6, 6.4, 8.2, 6.4);
    // The line ends under the arrowhead, which hides its round cap. The lower half is the upper
    // one turned by 180 degrees about (12, 12), so change both together.
    lines.lineTo(17.6, 6.4);
    lines.moveTo(19.6, 11.6);
    lines.lineTo(19.6, 14);
    lines.cubicTo(19.6, 16.4, 18, 17.6, 15.8, 17.6);
    lines.lineTo(6.4, 17.6);
    QPainterPath heads = polygon({{15.6, 2.6}, {20.6, 6.4}, {15.6, 10.2}});
    heads.addPath(polygon({{8.4, 13.8}, {3.4, 17.6}, {8.4, 21.4}}));
    return stroked(lines, 2.2).united(heads);
}

QPainterPath personBadgePlus() {
    QPainterPath body;
    body.moveTo(1.8, 20.6);
    body.cubicTo(1.8, 15.6, 5.2, 13.2, 9.4, 13.2);
    body.cubicTo(13.6, 13.2, 17, 15.6, 17, 20.6);
    body.closeSubpath();
    QPainterPath plus = polyline({{16.6, 8}, {22.4, 8}});
    plus.addPath(polyline({{19.5, 5.1}, {19.5, 10.9}}));
    return circle({9.4, 7.6}, 4.2).united(softened(body, 0.8)).united(stroked(plus, 2));
}

QPainterPath magnifyingglass() {
    QPainterPath lines;
    lines.addEllipse(QPointF(10.4, 10.4), 6.6, 6.6);
    lines.addPath(polyline({{15.3, 15.3}, {20.6, 20.6}}));
    return stroked(lines, 2.1);
}

QPainterPath chevronDown() {
    return stroked(polyline({{5.4, 9}, {12, 15.6}, {18.6, 9}}), 2.4);
}

QPainterPath xmarkCircleFill() {
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath cross = polyline({{8.4, 8.4}, {15.6, 15.6}});
    cross.addPath(polyline({{15.6, 8.4}, {8.4, 15.6}}));
    return disc.subtracted(stroked(cross, 2));
}

QPainterPath named(QStringView systemName) {
    struct Entry {
        QStringView name;
        QPainterPath (*glyph)();
    };
    // A new glyph needs a row here besides its declaration, or named won't find it. Names must
    // match whole, including case.
    static constexpr Entry table[] = {
        {u"mic.fill", micFill},
        {u"circle.grid.2x2.fill", circleGrid2x2Fill},
        {u"waveform", waveform},
        {u"music.note", musicNote},
        {u"checkmark", checkmark},
        {u"bolt.fill", boltFill},
        {u"exclamationmark.circle.fill", exclamationmarkCircleFill},
        {u"square.stack.3d.up", squareStack3dUp},
        {u"play.fill", playFill},
        {u"pause.fill", pauseFill},
        {u"clock", clock},
        {u"trash", trash},
        {u"square.and.arrow.down", squareAndArrowDown},
        {u"eye.fill", eyeFill},
        {u"eye.slash.fill", eyeSlashFill},
        {u"arrow.right", arrowRight},
        {u"person.badge.plus", personBadgePlus},
        {u"lock.fill", lockFill},
        {u"lock.open.fill", lockOpenFill},
        {u"repeat", repeat},
        {u"magnifyingglass", magnifyingglass},
        {u"chevron.down", chevronDown},
        {u"xmark.circle.fill", xmarkCircleFill},
    };
    for (const Entry& entry : table) {
        if (entry.name == systemName)
            return entry.glyph();
    }
    return {};
}

void drawIcon(QPainter& painter, const QPainterPath& glyph, const QRectF& rect,
              const QColor& colour) {
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0 || glyph.isEmpty())
        return;
    const qreal scale = side / designSize;
    // In a 30 × 20 rect the side is 20, the scale 20 / 24 and the origin 5 in from the left.
    // Translating before scaling keeps the origin in the caller's units.
    const QPointF origin(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    painter.scale(scale, scale);
    painter.fillPath(glyph, colour);
    painter.restore();
}

QRectF symbolRect(const QPointF& centre, qreal pointSize) {
    // At 16 points the square is 20 wide.
    const qreal side = pointSize * 1.25;
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

} // namespace quorvel::icons
