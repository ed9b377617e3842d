#include "ui/kit/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Blurs each line of `source` (rows of `length` values) into `target`. Written as one
// multiply-add over the whole line per kernel tap, so that the compiler vectorises it; each
// value still adds its taps in the kernel's order, skipping those beyond the line's ends, as
// the direct sum would.
void blurRows(const std::vector<float>& source, std::vector<float>& target, int lines, int length,
              const std::vector<float>& kernel, const std::vector<bool>& sameAsLineBefore) {
    const int reach = static_cast<int>(kernel.size() / 2);
    std::fill(target.begin(), target.end(), 0.0f);
    for (int line = 0; line < lines; ++line) {
        const float* in = source.data() + static_cast<size_t>(line) * static_cast<size_t>(length);
        float* out = target.data() + static_cast<size_t>(line) * static_cast<size_t>(length);
        // A line equal to the one before blurs to the same values.
        if (sameAsLineBefore[static_cast<size_t>(line)]) {
            std::copy_n(out - length, length, out);
            continue;
        }
        for (int tap = -reach; tap <= reach; ++tap) {
            const float weight = kernel[static_cast<size_t>(tap + reach)];
            // Outputs i whose tap i + tap lies on the line.
            const int first = std::max(0, -tap);
            const int last = std::min(length, length - tap);
            for (int i = first; i < last; ++i)
                out[i] += weight * in[i + tap];
        }
    }
}

// Blurs down the columns: each output row is the weighted sum of the rows around it, added
// row by row in the kernel's order, which reads memory in order instead of striding down
// each column.
void blurColumns(const std::vector<float>& source, std::vector<float>& target, int rows, int width,
                 const std::vector<float>& kernel, const std::vector<bool>& sameAsRowBefore) {
    const int reach = static_cast<int>(kernel.size() / 2);
    std::fill(target.begin(), target.end(), 0.0f);
    // How many rows in a row, ending at each, equal the one before them.
    std::vector<int> equalRun(static_cast<size_t>(rows), 0);
    for (int row = 1; row < rows; ++row)
        equalRun[static_cast<size_t>(row)] = sameAsRowBefore[static_cast<size_t>(row)]
                                                 ? equalRun[static_cast<size_t>(row) - 1] + 1
                                                 : 0;
    for (int row = 0; row < rows; ++row) {
        float* out = target.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
        // Where every row the previous output row and this one read is the same row, both
        // whole kernels lie inside the image and add the same values in the same order.
        if (row - 1 - reach >= 0 && row + reach < rows &&
            equalRun[static_cast<size_t>(row + reach)] >= 2 * reach + 1) {
            std::copy_n(out - width, width, out);
            continue;
        }
        const int from = std::max(0, row - reach);
        const int to = std::min(rows - 1, row + reach);
        for (int other = from; other <= to; ++other) {
            const float weight = kernel[static_cast<size_t>(other - row + reach)];
            const float* in =
                source.data() + static_cast<size_t>(other) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x)
                out[x] += weight * in[x];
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
    // Masks of rounded rectangles repeat most of their rows, and so do their rows once blurred
    // across: those are copied rather than computed again.
    std::vector<bool> sameAsBefore(static_cast<size_t>(height), false);
    for (int y = 1; y < height; ++y)
        sameAsBefore[static_cast<size_t>(y)] =
            std::memcmp(mask.constScanLine(y), mask.constScanLine(y - 1),
                        static_cast<size_t>(width)) == 0;
    std::vector<float> across(count);
    blurRows(plane, across, height, width, kernel, sameAsBefore);
    blurColumns(across, plane, height, width, kernel, sameAsBefore);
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
