#pragma once

#include <QImage>
#include <vector>

namespace quorvel {

// The normalised weights of a Gaussian of standard deviation `sigma` (in pixels), cut off
// at three standard deviations: 2·ceil(3σ)+1 weights that sum to 1. A sigma of zero or less
// gives the single weight 1.
std::vector<float> gaussianKernel(qreal sigma);

// Blurs an 8-bit alpha mask (Format_Alpha8 or Format_Grayscale8) in place with a separable
// Gaussian: one horizontal and one vertical pass. Pixels outside the image count as 0.
void blurAlphaMask(QImage& mask, qreal sigma);

} // namespace quorvel
