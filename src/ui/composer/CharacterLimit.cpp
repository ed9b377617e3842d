#include "ui/composer/CharacterLimit.h"

#include <QTextBoundaryFinder>

namespace quorvel {

namespace {

// The position in `text` just after its first `count` characters, or -1 when the text has
// no more than `count` characters. Counts up to the limit only, never the whole text.
qsizetype endOfCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return finder.position() < text.size() ? finder.position() : -1;
    }
    return -1;
}

} // namespace

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    const qsizetype end = endOfCharacters(text, count);
    return end < 0 ? text : text.left(end);
}

std::optional<QString> limitedWrite(const QString& current, const QString& proposed,
                                    qsizetype maxCharacters) {
    if (characterCount(proposed) <= maxCharacters)
        return proposed;
    QString cut = firstCharacters(proposed, maxCharacters);
    if (cut == current)
        return std::nullopt;
    return cut;
}

} // namespace quorvel
