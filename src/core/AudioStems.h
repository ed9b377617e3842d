#pragma once

#include "core/StemType.h"

#include <QMap>
#include <QUrl>
#include <optional>

namespace quorvel {

// The local files of a separated sound; a field is absent when that stem does not exist.
struct AudioStems {
    std::optional<QUrl> vocals;
    std::optional<QUrl> drums;
    std::optional<QUrl> bass;
    std::optional<QUrl> other;
    // The generated sound itself; never set by a separation.
    std::optional<QUrl> mix;
    // Why a stem is absent, by its raw value ("HTTP 500", a transport text, ...), for the
    // stems the service was asked for but did not deliver.
    QMap<QString, QString> missingCauses;

    const std::optional<QUrl>& file(StemType stem) const;
    std::optional<QUrl>& file(StemType stem);
};

} // namespace quorvel
