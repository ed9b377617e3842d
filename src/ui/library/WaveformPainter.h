#pragma once

#include "core/WaveformPeaks.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace quorvel {

// Draws a sound's waveform from its peaks: a shape mirrored about the middle of its area, as
// high at each point as the loudest sample there, one column per device pixel (the levels
// resampled by their maximum, so a short peak never drops out between columns). Edges lie on
// whole device pixels and nothing is antialiased, so it is crisp at any pixel ratio. A column
// of silence still shows as a one-pixel line.
class WaveformPainter {
public:
    // Paints `peaks` into `area`: the columns left of `playedFraction` (0...1 of the width;
    // below 0 for none) in `played`, the rest in `base`; each level times `gain` (levels over
    // 1 then fill the height). Draws nothing for empty peaks.
    static void paint(QPainter& painter, const QRectF& area, const WaveformPeaks& peaks,
                      double playedFraction, const QColor& base, const QColor& played,
                      float gain = 1.0f);
    // The gain that brings the loudest level of `peaks` to full height (1 for silence, which
    // stays a line, and for a sound that already reaches full scale).
    static float gainToPeak(const WaveformPeaks& peaks);
};

} // namespace quorvel
