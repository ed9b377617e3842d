#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

namespace quorvel {

// The four separable parts of a sound, and `mix`: the generated sound itself, stored as one
// more sound of its run when the user keeps the full mix. The raw value names stored files and
// the sidecar's "stem_type"; the label is what users read.
class StemType {
public:
    enum Case { vocals, drums, bass, other, mix };

    constexpr StemType(Case value)
        : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    QString label() const;

    // The case whose raw value equals `raw` exactly, if any.
    static std::optional<StemType> fromRawValue(const QString& raw);
    // The four separable parts, in the order vocals, drums, bass, other (never `mix`).
    static constexpr std::array<StemType, 4> allCases() { return {vocals, drums, bass, other}; }

private:
    Case m_case;
};

inline size_t qHash(StemType stem, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(StemType::Case(stem)), seed);
}

} // namespace quorvel
