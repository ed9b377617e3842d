/*
 * Maps a stem to its optional field, with one switch serving both overloads.
 */
#include "core/AudioStems.h"

namespace quorvel {

const std::optional<QUrl>& AudioStems::file(StemType stem) const {
    switch (StemType::Case(stem)) {
    case StemType::vocals:
        return vocals;
    case StemType::drums:
        return drums;
    case StemType::bass:
        return bass;
    case StemType::other:
        return other;
    case StemType::mix:
        break;
    }
    return mix;
}

std::optional<QUrl>& AudioStems::file(StemType stem) {
    // Without as_const this would call itself forever; the cast only drops constness added here.
    return const_cast<std::optional<QUrl>&>(std::as_const(*this).file(stem));
}

} // namespace quorvel
