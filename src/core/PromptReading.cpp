#include "core/PromptReading.h"

#include <QHash>
#include <QRegularExpression>
#include <array>
#include <limits>

namespace quorvel {

namespace {

QRegularExpression unicodePattern(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// The digits that remain after every non-digit is deleted, as a signed 64-bit integer;
// no value when nothing remains, when a digit is not an ASCII digit, or on overflow.
std::optional<qint64> parseDigits(const QString& matched) {
    static const QRegularExpression nonDigit = unicodePattern(QStringLiteral("[^\\d]"));
    QString digits = matched;
    digits.remove(nonDigit);
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar character : std::as_const(digits)) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
        const int digit = character.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<qint64> detectTempo(const QString& text) {
    static const std::array<QRegularExpression, 4> patterns = {
        unicodePattern(QStringLiteral("\\b(\\d+)\\s*bpm\\b")),
        unicodePattern(QStringLiteral(",\\s*(\\d+)\\s*bpm")),
        unicodePattern(QStringLiteral("(\\d+)\\s*bpm")),
        unicodePattern(QStringLiteral("(\\d+)\\s*BPM")),
    };
    for (const auto& pattern : patterns) {
        const auto match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        if (const auto value = parseDigits(match.captured(0)))
            return value;
    }
    return std::nullopt;
}

std::optional<QString> detectKey(const QString& text, const QStringList& order) {
    // The six patterns of a name are every combination of two left sides and three right
    // sides; a text holds one of them exactly when it holds this alternation. One compiled
    // expression per name, cached per thread, keeps listing a large library fast.
    thread_local QHash<QString, QRegularExpression> cache;
    for (const QString& name : order) {
        auto found = cache.constFind(name);
        if (found == cache.constEnd()) {
            const QString pattern = QStringLiteral("(?:,\\s*|\\s+)") +
                                    QRegularExpression::escape(name) +
                                    QStringLiteral("(?:\\s*,|\\s+|$)");
            found = cache.insert(name, unicodePattern(pattern));
        }
        if (found->match(text).hasMatch())
            return name;
    }
    return std::nullopt;
}

std::optional<qint64> storedOrReadTempo(std::optional<qint64> stored, const QString& prompt) {
    return stored ? stored : detectTempo(prompt);
}

std::optional<QString> storedOrReadKey(const std::optional<QString>& stored, const QString& prompt,
                                       const QStringList& order) {
    return stored ? stored : detectKey(prompt, order);
}

QString withoutTempos(QString text) {
    // Compiled once per thread: stems are stored on a run's worker while the main thread
    // composes prompts and lists the library.
    thread_local const QRegularExpression pattern(
        QStringLiteral(",?\\s*\\d+\\s*bpm"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return text.remove(pattern);
}

} // namespace quorvel
