/*
 * Turns elapsed time into animation progress: repeating() folds seconds into the range 0 to 1, and
 * the two easing functions bend such a value along a curve that each builds on its first call and
 * then reuses.
 */
#include "ui/library/CardAnimation.h"

#include <QEasingCurve>
#include <QPointF>
#include <cmath>

namespace quorvel::animation {

namespace {

QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace

qreal easeInOut(qreal progress) {
    static const QEasingCurve curve = bezier(0.42, 0, 0.58, 1);
    return curve.valueForProgress(progress);
}

qreal easeOut(qreal progress) {
    static const QEasingCurve curve = bezier(0, 0, 0.58, 1);
    return curve.valueForProgress(progress);
}

qreal repeating(qreal seconds, qreal duration, bool reversing) {
    if (seconds <= 0 || duration <= 0)
        return 0;
    const qreal cycles = seconds / duration;
    const qreal whole = std::floor(cycles);
    const qreal within = cycles - whole;
    if (!reversing)
        return within;
    // Odd cycles run backwards: 0.6 seconds at a duration of 0.5 is 1.2 cycles, so whole is 1 and
    // the result is 0.8.
    return std::fmod(whole, 2.0) == 0 ? within : 1 - within;
}

} // namespace quorvel::animation
