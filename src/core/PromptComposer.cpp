#include "core/PromptComposer.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace quorvel {

namespace {

const QRegularExpression& tempoPattern() {
    static const QRegularExpression pattern(QStringLiteral(",?\\s*\\d+\\s*bpm"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// An optional comma and white space, then the key name where it starts a word (at the start
// of the text or after a comma or white space) and ends one (no letter, digit, underscore
// or sharp sign follows). Requiring the start keeps capitals at the end of words: 'R&B' and
// 'DUB' keep their "B"; requiring the end keeps 'C#m7' whole.
const QRegularExpression& keyNamePattern(const QString& name) {
    static const QHash<QString, QRegularExpression> patterns = [] {
        QHash<QString, QRegularExpression> compiled;
        for (const QString& key : MusicalKey::longestFirstOrder()) {
            compiled.insert(key,
                            QRegularExpression(QStringLiteral(",?\\s*(?<![^,\\s])") +
                                                   QRegularExpression::escape(key) +
                                                   QStringLiteral("(?![\\w#])"),
                                               QRegularExpression::UseUnicodePropertiesOption));
        }
        return compiled;
    }();
    return *patterns.find(name);
}

} // namespace

QString removeTempoAndKeyNames(const QString& text) {
    QString cleaned = text;
    cleaned.remove(tempoPattern());
    for (const QString& name : MusicalKey::longestFirstOrder())
        cleaned.remove(keyNamePattern(name));
    return cleaned.trimmed();
}

QString composePrompt(const QString& baseText, std::optional<MusicalKey> key, double bpm) {
    QStringList parts;
    const QString cleaned = removeTempoAndKeyNames(baseText);
    if (!cleaned.isEmpty())
        parts.append(cleaned);
    if (key)
        parts.append(key->rawValue());
    parts.append(QString::number(static_cast<qint64>(bpm)) + QStringLiteral(" bpm"));
    return parts.join(QStringLiteral(", "));
}

QString fileNameText(const QString& text, qsizetype length) {
    QString name;
    name.reserve(std::min(text.size(), length));
    for (qsizetype i = 0; i < text.size() && name.size() < length; ++i) {
        const char16_t code = text.at(i).unicode();
        const bool safe = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
                          (code >= u'0' && code <= u'9');
        name.append(safe ? QChar(code) : QChar(u'-'));
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return name;
}

QString temporaryCopyName(const QString& prompt, const QDateTime& localTime) {
    return fileNameText(prompt, 30) + u'_' +
           localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral("_temp.wav");
}

} // namespace quorvel
