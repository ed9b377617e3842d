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

// What a record or request keeps of its tempo and key, and what its prompt says where it
// keeps none (older sidecars and journal entries, sounds stored by other tools): `stored`
// when it has a value, else the tempo or key read from `prompt`.
std::optional<qint64> storedOrReadTempo(std::optional<qint64> stored, const QString& prompt);
std::optional<QString> storedOrReadKey(const std::optional<QString>& stored, const QString& prompt,
                                       const QStringList& order);

// `text` without its tempos: every "<digits> bpm" in any case, with the white space and the
// comma before it ('deep house, 124 BPM' -> 'deep house').
QString withoutTempos(QString text);

} // namespace quorvel
