/*
 * Makes text fit to print in a terminal and lays out rows as aligned columns. A single test
 * decides which characters count as control characters, and the line, cell and checking functions
 * share it, so they agree on what must not reach the screen. Cells are escaped and clipped first
 * and joined into a table afterwards, because the layout step escapes nothing.
 */
#include "TableText.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace quorvel::cli {

namespace {

QString escapedControl(char16_t code) {
    switch (code) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (code < 0x80)
        return QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QChar(u'0'));
    return QStringLiteral("\\u%1").arg(static_cast<int>(code), 4, 16, QChar(u'0'));
}

// Control characters (C0, DEL, C1) and the invisible marks that reorder text on screen
// (bidirectional embeddings, overrides, isolates and marks): a stored or received text must
// neither drive the terminal nor show itself in another order than it is.
bool isControl(QChar character) {
    // One UTF-16 unit is enough for this test, as the listed marks all fit in one; halves of a
    // surrogate pair are not matched and pass through unchanged.
    const char16_t code = character.unicode();
    return character.category() == QChar::Other_Control || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

} // namespace

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder returns -1 once no boundary is left, so an empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString terminalText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        if (isControl(character))
            shown += escapedControl(character.unicode());
        else
            shown += character;
    }
    return shown;
}

bool holdsControl(const QString& text, const QString& allowed) {
    return std::any_of(text.cbegin(), text.cend(), [&allowed](QChar character) {
        return isControl(character) && !allowed.contains(character);
    });
}

// Works cluster by cluster, so a letter is never cut from its combining marks, nor an escape in
// the middle.
QString tableCell(const QString& text, qsizetype maxCharacters) {
    QString cell;
    qsizetype characters = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        QString visible;
        bool escaped = false;
        for (const QChar character : QStringView(text).mid(start, end - start)) {
            if (isControl(character)) {
                visible += escapedControl(character.unicode());
                escaped = true;
            } else {
                visible += character;
            }
        }
        // An escape takes as many places as it shows; room for the ellipsis is kept while
        // more text follows.
        const qsizetype width = escaped ? visible.size() : 1;
        // With "ab\tcd" (a real tab) and a limit of 4, a and b fill 2 of the 3 places open while
        // text follows; the tab would need 2 more, so the cell is "ab…".
        const qsizetype room = end < text.size() ? maxCharacters - 1 : maxCharacters;
        if (characters + width > room) {
            cell += u'…';
            break;
        }
        cell += visible;
        characters += width;
        start = end;
    }
    return cell;
}

// The first row fixes the number of columns: it needs at least one cell, and no later row may have
// fewer.
QString tableText(const QList<QStringList>& rows) {
    if (rows.isEmpty())
        return {};
    const qsizetype lastColumn = rows.first().size() - 1;
    QList<qsizetype> widths(lastColumn, 0);
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < lastColumn; ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < lastColumn; ++column)
            text += row[column].leftJustified(widths[column]) + QStringLiteral("  ");
        // The last column is left unpadded, so lines carry no trailing filler and a long last cell
        // widens no other row.
        text += row[lastColumn] + u'\n';
    }
    return text;
}

} // namespace quorvel::cli
