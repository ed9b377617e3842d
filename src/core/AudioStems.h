#pragma once

#include "core/StemType.h"

#include <QUrl>
#include <optional>

namespace quorvel {

// The local files of a separated sound; a field is absent when that stem does not exist.
struct AudioStems {
    std::optional<QUrl> vocals;
    std::optional<QUrl> drums;
    std::optional<QUrl> bass;
    std::optional<QUrl> other;

    const std::optional<QUrl>& file(StemType stem) const;
    std::optional<QUrl>& file(StemType stem);
};

} // namespace quorvel
