#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::cli {

// Characters as users perceive them (grapheme clusters): a letter with its combining marks,
// or an emoji made of several code points, counts as one.
qsizetype characterCount(const QString& text);

// `text` made safe for one cell of a terminal table: every control character (line breaks,
// tabs, the escape that starts terminal sequences, C1 controls) is shown as a visible
// escape ("\n", "\t", "\x1b", "\u009b"), so a stored text can neither move the cursor, change
// colours or titles, nor start a row of its own; then it is cut to `maxCharacters`
// characters, the last of them an ellipsis, so one long text cannot widen every row.
QString tableCell(const QString& text, qsizetype maxCharacters);

// `text` made safe for a terminal line: control characters and the marks that reorder text
// on screen (bidirectional overrides and isolates) are shown as visible escapes, as in
// `tableCell`, and nothing is cut. Every text from outside the program (a service's message,
// a sidecar, a prompt) goes through it before it is printed.
QString terminalText(const QString& text);

// The rows as lines of a table, each line ending in a line break: every column but the last
// padded to its widest cell, two spaces between columns. The cells must be safe already (see
// `tableCell`).
QString tableText(const QList<QStringList>& rows);

// Whether `text` holds a control character or reordering mark other than those in `allowed`.
bool holdsControl(const QString& text, const QString& allowed = {});

} // namespace quorvel::cli
