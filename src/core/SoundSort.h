#pragma once

#include "core/AudioFile.h"

#include <QString>
#include <array>
#include <optional>

namespace quorvel {

// The orders the library list can show its sounds in. `newest` is the library's own order;
// the others order by one field, sounds without a value last, equal ones newest first.
enum class SoundSort { newest, oldest, tempo, key, name };

namespace soundsort {

inline constexpr std::array<SoundSort, 5> all = {SoundSort::newest, SoundSort::oldest,
                                                 SoundSort::tempo, SoundSort::key, SoundSort::name};

// What the sort menu calls it ("Newest", "Oldest", "Tempo", "Key", "Name").
QString label(SoundSort sort);

// Whether the order is worked out from the records' values (not from the library's order).
bool comparesRecords(SoundSort sort);

// The tempo, key and name values a record is ordered by, taken once per record so that
// ordering thousands of sounds reads every record only once.
struct SortValue {
    std::optional<qint64> tempo;
    // The key as tonic (C = 0) times two, plus one for minor: C, Cm, C#, C#m, ... B, Bm.
    std::optional<int> key;
    QString name;
};
SortValue valueOf(SoundSort sort, const AudioFile& record);

// Negative, zero or positive as `a` goes before, with or after `b` in `sort` (tempo, key or
// name); names compare as people read them (case and accents second, digits as numbers).
int compare(SoundSort sort, const SortValue& a, const SortValue& b);

} // namespace soundsort

} // namespace quorvel
