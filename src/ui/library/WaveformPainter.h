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
    // below 0 for none) in `played`, the rest in `base`. Draws nothing for empty peaks.
    static void paint(QPainter& painter, const QRectF& area, const WaveformPeaks& peaks,
                      double playedFraction, const QColor& base, const QColor& played);
};

} // namespace quorvel
