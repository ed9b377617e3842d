#pragma once

#include "core/MusicalKey.h"

#include <optional>

namespace quorvel {

// The tempo and key of the project the user works in. While it is on, every sound auditions
// and leaves the application stretched to the tempo and shifted to a key that mixes with the
// key (when one is set).
struct ProjectSetting {
    static constexpr int minimumBpm = 60;
    static constexpr int maximumBpm = 200;

    bool on = false;
    int bpm = 120;
    std::optional<MusicalKey> key;

    friend bool operator==(const ProjectSetting&, const ProjectSetting&) = default;
};

} // namespace quorvel
