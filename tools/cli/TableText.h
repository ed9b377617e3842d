#pragma once

#include <QString>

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

} // namespace quorvel::cli
