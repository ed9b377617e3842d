#pragma once

#include <QString>

namespace quorvel::bench {

// Writes `seconds` of a two-voice chord (`left` Hz on the left, `right` Hz on the right, at
// `level`) at 48 kHz in stereo, block by block, so that a long stem never sits in memory. A
// chord of sines never holds exact zeros for more than a sample.
void writeSineStem(const QString& path, qint64 seconds, double left, double right,
                   double level = 0.3);

} // namespace quorvel::bench
