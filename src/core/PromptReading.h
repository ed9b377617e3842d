#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

// Reads a tempo back out of a prompt text ('deep house, 124 bpm' -> 124). The first of four
// patterns that matches and yields an integer without overflow decides; matching is
// case-sensitive, so '124 Bpm' has no tempo.
std::optional<qint64> detectTempo(const QString& text);

// Reads a key name back out of a prompt text. A name counts only after a comma or white
// space and before a comma, white space or the end of the text; the first name of `order`
// that is found anywhere wins, whatever its position.
std::optional<QString> detectKey(const QString& text, const QStringList& order);

} // namespace quorvel
