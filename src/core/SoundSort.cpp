/*
 * Orders sounds in two steps: `valueOf` draws from a record the one field an order needs, and
 * `compare` then works on those values alone. Both must be given the same `sort`, because the
 * other fields stay empty and would compare as equal. Newest and oldest use no values, so their
 * order has to come from the caller.
 */
#include "core/SoundSort.h"

#include "core/AudioFileListModel.h"
#include "core/MusicalKey.h"

#include <QCollator>

namespace quorvel::soundsort {

namespace {

// Absent values go last.
template <typename T> int compareOptional(const std::optional<T>& a, const std::optional<T>& b) {
    // Needs only `<` of the type; two absent values tie.
    if (a && b)
        return *a < *b ? -1 : (*b < *a ? 1 : 0);
    return a ? -1 : (b ? 1 : 0);
}

const QCollator& collator() {
    // One per thread: a collator is not safe to share between threads.
    thread_local const QCollator shared = [] {
        QCollator made{QLocale(QLocale::English)};
        // Digits compare by value, so "Kick 2" goes before "Kick 10".
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return shared;
}

} // namespace

QString label(SoundSort sort) {
    switch (sort) {
    case SoundSort::newest:
        return QStringLiteral("Newest");
    case SoundSort::oldest:
        return QStringLiteral("Oldest");
    case SoundSort::tempo:
        return QStringLiteral("Tempo");
    case SoundSort::key:
        return QStringLiteral("Key");
    case SoundSort::name:
        return QStringLiteral("Name");
    }
    return {};
}

bool comparesRecords(SoundSort sort) {
    return sort == SoundSort::tempo || sort == SoundSort::key || sort == SoundSort::name;
}

SortValue valueOf(SoundSort sort, const AudioFile& record) {
    SortValue value;
    switch (sort) {
    case SoundSort::tempo:
        value.tempo = record.extractedBPM();
        break;
    case SoundSort::key:
        if (const auto name = record.extractedKey()) {
            // A key name that cannot be parsed leaves the value empty, so the sound sorts with
            // those that have no key. C# minor has tonic 1 and gives 1 * 2 + 1 = 3, right after C#
            // major at 2.
            if (const auto key = MusicalKey::fromRawValue(*name))
                value.key = key->tonic() * 2 + (key->isMinor() ? 1 : 0);
        }
        break;
    case SoundSort::name:
        value.name = AudioFileListModel::title(record);
        break;
    case SoundSort::newest:
    case SoundSort::oldest:
        break;
    }
    return value;
}

int compare(SoundSort sort, const SortValue& a, const SortValue& b) {
    switch (sort) {
    case SoundSort::tempo:
        return compareOptional(a.tempo, b.tempo);
    case SoundSort::key:
        return compareOptional(a.key, b.key);
    case SoundSort::name:
        return collator().compare(a.name, b.name);
    case SoundSort::newest:
    case SoundSort::oldest:
        break;
    }
    // Reports a tie for the orders that compare no values.
    return 0;
}

} // namespace quorvel::soundsort
