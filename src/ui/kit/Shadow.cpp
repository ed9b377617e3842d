/*
 * Works out shadow margins; radius 4 with offset (0, 2) gives 12 left and right, 10 above and 14
 * below.
 */
#include "ui/kit/Shadow.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

QMargins shadowReach(const Shadow& shadow) {
    const qreal blur = 3 * std::max<qreal>(0, shadow.radius);
    const auto side = [](qreal extent) {
        return static_cast<int>(std::ceil(std::max<qreal>(0, extent)));
    };
    return {side(blur - shadow.offset.x()), side(blur - shadow.offset.y()),
            side(blur + shadow.offset.x()), side(blur + shadow.offset.y())};
}

} // namespace quorvel
