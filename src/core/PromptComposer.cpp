#include "core/PromptComposer.h"

#include "core/PromptReading.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace quorvel {

namespace {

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
    QString cleaned = withoutTempos(text);
    for (const QString& name : MusicalKey::longestFirstOrder())
        cleaned.remove(keyNamePattern(name));
    return cleaned.trimmed();
}

QString composePrompt(const QString& baseText, std::optional<MusicalKey> key, double bpm) {
    QStringList parts;
    // The editor's line breaks and tabs are white space to the model, and would start new
    // lines wherever the prompt is shown.
    QString text = baseText;
    for (const QChar space : {u'\t', u'\n', u'\r'})
        text.replace(space, u' ');
    const QString cleaned = removeTempoAndKeyNames(text);
    if (!cleaned.isEmpty())
        parts.append(cleaned);
    if (key)
        parts.append(key->rawValue());
    parts.append(QString::number(static_cast<qint64>(bpm)) + QStringLiteral(" bpm"));
    return parts.join(QStringLiteral(", "));
}

QString fileNameText(const QString& text, qsizetype length) {
    QString name;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size() && characters < length; ++i) {
        char32_t code = text.at(i).unicode();
        const bool pair =
            QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        // Letters, digits and the marks that belong to them, of any script; never a
        // separator, dot, space, symbol, control or format character.
        const QChar::Category category = QChar::category(code);
        const bool kept = !QChar::isSurrogate(code) &&
                          (QChar::isLetterOrNumber(code) || category == QChar::Mark_NonSpacing ||
                           category == QChar::Mark_SpacingCombining);
        if (!kept)
            name.append(u'-');
        else if (pair)
            name.append(QStringView(text).mid(i, 2));
        else
            name.append(QChar(code));
        if (pair)
            ++i;
        ++characters;
    }
    return name;
}

QString temporaryCopyName(const QString& prompt, const QDateTime& localTime) {
    return fileNameText(prompt, 30) + u'_' +
           localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral("_temp.wav");
}

} // namespace quorvel
