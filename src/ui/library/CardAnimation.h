#pragma once

#include <QtGlobal>

namespace quorvel::animation {

// The screens' timing curves, as cubic Béziers from (0, 0) to (1, 1): ease-in-out
// (0.42, 0, 0.58, 1) and ease-out (0, 0, 0.58, 1). `progress` runs from 0 to 1.
qreal easeInOut(qreal progress);
qreal easeOut(qreal progress);

// The progress (0 ... 1) of an animation of `duration` seconds that repeats forever, at
// `seconds` after it started: restarting from 0 each time, or (`reversing`) running back to
// 0 every second time. Before the start (negative `seconds`) it is 0.
qreal repeating(qreal seconds, qreal duration, bool reversing);

} // namespace quorvel::animation
