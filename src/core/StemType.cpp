/*
 * Turns a stem case into its stored name and its label, and a stored name back into a case;
 * rawValue is the one table the other two work from.
 */
#include "core/StemType.h"

namespace quorvel {

QString StemType::rawValue() const {
    switch (m_case) {
    case vocals:
        return QStringLiteral("vocals");
    case drums:
        return QStringLiteral("drums");
    case bass:
        return QStringLiteral("bass");
    case other:
        return QStringLiteral("other");
    case mix:
        return QStringLiteral("mix");
    }
    return {};
}

QString StemType::label() const {
    if (m_case == mix)
        return QStringLiteral("Full mix");
    QString text = rawValue();
    text[0] = text[0].toUpper();
    return text;
}

std::optional<StemType> StemType::fromRawValue(const QString& raw) {
    for (const StemType stem : allCases()) {
        if (stem.rawValue() == raw)
            return stem;
    }
    // allCases holds only the four separable parts, so mix is tried on its own.
    if (raw == StemType(mix).rawValue())
        return StemType(mix);
    return std::nullopt;
}

} // namespace quorvel
