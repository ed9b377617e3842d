#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace quorvel {

// The 24 major and minor keys, sharps only. The raw value is also the key button's label.
class MusicalKey {
public:
    enum Case {
        cMajor,
        cSharpMajor,
        dMajor,
        dSharpMajor,
        eMajor,
        fMajor,
        fSharpMajor,
        gMajor,
        gSharpMajor,
        aMajor,
        aSharpMajor,
        bMajor,
        cMinor,
        cSharpMinor,
        dMinor,
        dSharpMinor,
        eMinor,
        fMinor,
        fSharpMinor,
        gMinor,
        gSharpMinor,
        aMinor,
        aSharpMinor,
        bMinor,
    };

    constexpr MusicalKey(Case value)
        : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;

    static std::optional<MusicalKey> fromRawValue(const QString& raw);
    // A key as people write it: a letter A-G in either case, an optional sharp ("#", "♯")
    // or flat ("b", "♭"; flats become their sharp names), and "m", "min" or "minor" for a
    // minor key ("maj", "major" or nothing for a major one). "Bbm" is A#m, "am" is Am.
    static std::optional<MusicalKey> fromName(QStringView name);

    bool isMinor() const { return m_case >= cMinor; }
    // The pitch class of the key's tonic: C is 0, C# 1, ... B 11.
    int tonic() const { return m_case % 12; }
    // The keys that mix with this one: itself, its relative major or minor (same notes), and
    // its neighbours on the circle of fifths (a fifth up and a fifth down, same mode).
    std::array<MusicalKey, 4> compatibleKeys() const;
    static std::array<MusicalKey, 24> allCases();
    static std::array<MusicalKey, 12> majorKeys();
    static std::array<MusicalKey, 12> minorKeys();

    // Key names in the order that reading a key back out of a prompt tries them: all minor
    // keys before the sharps, so "C#m" is never read as "C#".
    static const QStringList& detectionOrder();
    // Raw values longest first (stable among equal lengths), so that removing "C#m" comes
    // before "C#", and "C#" before "C".
    static const QStringList& longestFirstOrder();

private:
    Case m_case;
};

inline size_t qHash(MusicalKey key, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(MusicalKey::Case(key)), seed);
}

} // namespace quorvel
