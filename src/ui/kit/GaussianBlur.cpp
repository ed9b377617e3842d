#include "ui/kit/GaussianBlur.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::vector<float> gaussianKernel(qreal sigma) {
    if (!(sigma > 0))
        return {1.0f};
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> weights(static_cast<size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        weights[static_cast<size_t>(i + reach)] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : weights)
        w = static_cast<float>(w / sum);
    return weights;
}

namespace {

// One pass along rows (step 1) or columns (step = bytes per line) of a plane of bytes.
void blurPass(const std::vector<float>& source, std::vector<float>& target, int lines, int length,
              int lineStride, int step, const std::vector<float>& kernel) {
    const int reach = static_cast<int>(kernel.size() / 2);
    for (int line = 0; line < lines; ++line) {
        const size_t base = static_cast<size_t>(line) * static_cast<size_t>(lineStride);
        for (int i = 0; i < length; ++i) {
            const int from = std::max(0, i - reach);
            const int to = std::min(length - 1, i + reach);
            float sum = 0;
            for (int j = from; j <= to; ++j)
                sum += kernel[static_cast<size_t>(j - i + reach)] *
                       source[base + static_cast<size_t>(j) * static_cast<size_t>(step)];
            target[base + static_cast<size_t>(i) * static_cast<size_t>(step)] = sum;
        }
    }
}

} // namespace

void blurAlphaMask(QImage& mask, qreal sigma) {
    if (!(sigma > 0) || mask.isNull())
        return;
    const int width = mask.width();
    const int height = mask.height();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<float> plane(count);
    for (int y = 0; y < height; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            plane[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                line[x];
    }
    const std::vector<float> kernel = gaussianKernel(sigma);
    std::vector<float> across(count);
    blurPass(plane, across, height, width, width, 1, kernel);
    blurPass(across, plane, width, height, 1, width, kernel);
    for (int y = 0; y < height; ++y) {
        uchar* line = mask.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const float v =
                plane[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            line[x] = static_cast<uchar>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
}

} // namespace quorvel
