#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// Characters as users perceive them (grapheme clusters): a letter with its combining marks,
// or an emoji made of several code points, counts as one.
qsizetype characterCount(const QString& text);
// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, qsizetype count);

// The limit rule of the description editor, writing `proposed` over `current`: the text to
// store (over-long text cut to its first `maxCharacters` characters), or nothing when the
// cut text is what is already stored, in which case neither the text is written nor is the
// change reported.
std::optional<QString> limitedWrite(const QString& current, const QString& proposed,
                                    qsizetype maxCharacters);

} // namespace quorvel
