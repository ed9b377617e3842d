/*
 * Converts the 24 keys between enum cases, label text and names typed by people, and derives the
 * related keys and ordered lists built from them. All of it rests on the case numbering: majors
 * are 0 to 11 and minors 12 to 23, each counted in semitones from C, so a key is its mode's first
 * case plus its tonic. The two name lists are built on first use and then shared by reference.
 */
#include "core/MusicalKey.h"

#include <QStringView>
#include <algorithm>
#include <utility>

namespace quorvel {

namespace {
// Indexed by case value, so the order must match the enum: C at 0, Cm at 12, Bm at 23.
constexpr std::array<const char*, 24> rawValues = {
    "C",  "C#",  "D",  "D#",  "E",  "F",  "F#",  "G",  "G#",  "A",  "A#",  "B",
    "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "A#m", "Bm",
};

// The keys of consecutive cases starting at `first`.
template <size_t... Offsets>
std::array<MusicalKey, sizeof...(Offsets)> keysFrom(int first, std::index_sequence<Offsets...>) {
    // The pack fills the array in one step because a MusicalKey has no default constructor.
    return {MusicalKey(static_cast<MusicalKey::Case>(first + static_cast<int>(Offsets)))...};
}
} // namespace

QString MusicalKey::rawValue() const {
    return QString::fromLatin1(rawValues[m_case]);
}

// Matches the exact label only, case included: "am" and "Bb" give no value here, though fromName
// reads both.
std::optional<MusicalKey> MusicalKey::fromRawValue(const QString& raw) {
    for (const MusicalKey key : allCases()) {
        if (key.rawValue() == raw)
            return key;
    }
    return std::nullopt;
}

std::optional<MusicalKey> MusicalKey::fromName(QStringView name) {
    if (name.isEmpty())
        return std::nullopt;
    // Semitones above C, starting at A because the index is the letter's distance from 'A'.
    static constexpr int tonics[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char16_t letter = name.front().toUpper().unicode();
    if (letter < u'A' || letter > u'G')
        return std::nullopt;
    int tonic = tonics[letter - u'A'];
    QStringView rest = name.mid(1);
    if (rest.startsWith(u'#') || rest.startsWith(u'\u266F')) {
        tonic += 1;
        rest = rest.mid(1);
    } else if (rest.startsWith(u'b') || rest.startsWith(u'\u266D')) {
        tonic -= 1;
        rest = rest.mid(1);
    }
    bool minor = false;
    // A lone "m" is case-sensitive, so "CM" is refused, not read as minor. Spaces or a second
    // accidental left in `rest` are refused too.
    if (rest.compare(u"m") == 0 || rest.compare(u"min", Qt::CaseInsensitive) == 0 ||
        rest.compare(u"minor", Qt::CaseInsensitive) == 0)
        minor = true;
    else if (!rest.isEmpty() && rest.compare(u"maj", Qt::CaseInsensitive) != 0 &&
             rest.compare(u"major", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Wraps Cb (-1) to B and B# (12) to C. "Bbm" gives 11 - 1 = 10, then 12 + 10 = 22, A#m.
    tonic = (tonic + 12) % 12;
    return MusicalKey(static_cast<Case>((minor ? cMinor : cMajor) + tonic));
}

std::array<MusicalKey, 4> MusicalKey::compatibleKeys() const {
    const auto key = [](bool minor, int tonic) {
        return MusicalKey(static_cast<Case>((minor ? cMinor : cMajor) + (tonic + 12) % 12));
    };
    const bool minor = isMinor();
    // The relative minor stands a minor third below its major, the relative major a minor
    // third above its minor.
    const int relative = minor ? tonic() + 3 : tonic() + 9;
    // A fifth down is 5 semitones up modulo 12. Am (tonic 9) gives Am, C, Em and Dm.
    return {*this, key(!minor, relative), key(minor, tonic() + 7), key(minor, tonic() + 5)};
}

std::array<MusicalKey, 24> MusicalKey::allCases() {
    return keysFrom(0, std::make_index_sequence<24>());
}

std::array<MusicalKey, 12> MusicalKey::majorKeys() {
    return keysFrom(cMajor, std::make_index_sequence<12>());
}

std::array<MusicalKey, 12> MusicalKey::minorKeys() {
    return keysFrom(cMinor, std::make_index_sequence<12>());
}

const QStringList& MusicalKey::detectionOrder() {
    // Written out by hand, so a label changed in `rawValues` must be changed here too.
    static const QStringList order = {
        QStringLiteral("C#m"), QStringLiteral("D#m"), QStringLiteral("F#m"), QStringLiteral("G#m"),
        QStringLiteral("A#m"), QStringLiteral("Cm"),  QStringLiteral("Dm"),  QStringLiteral("Em"),
        QStringLiteral("Fm"),  QStringLiteral("Gm"),  QStringLiteral("Am"),  QStringLiteral("Bm"),
        QStringLiteral("C#"),  QStringLiteral("D#"),  QStringLiteral("F#"),  QStringLiteral("G#"),
        QStringLiteral("A#"),  QStringLiteral("C"),   QStringLiteral("D"),   QStringLiteral("E"),
        QStringLiteral("F"),   QStringLiteral("G"),   QStringLiteral("A"),   QStringLiteral("B"),
    };
    return order;
}

const QStringList& MusicalKey::longestFirstOrder() {
    static const QStringList order = [] {
        QStringList names;
        for (const MusicalKey key : allCases())
            names.append(key.rawValue());
        // Three-character names come first, then the two-character ones with sharps ahead of
        // minors, as in allCases.
        std::stable_sort(names.begin(), names.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return names;
    }();
    return order;
}

} // namespace quorvel
