#pragma once

#include "core/MusicalKey.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quorvel {

// The prompt sent to the generation model, from what the user typed, the chosen key and
// the tempo: old tempos and key names are taken out of the typed text, then the text, the
// key and "<bpm> bpm" are joined with ", ". 'dark techno' + F#m + 128.0 gives
// 'dark techno, F#m, 128 bpm'. Tabs and line breaks of the typed text become spaces.
QString composePrompt(const QString& baseText, std::optional<MusicalKey> key, double bpm);

// The typed text without tempos ("120 bpm", ", 95 BPM") and without key names that stand as
// words of their own (after the start, a comma or white space, and not followed by a letter,
// digit, underscore or "#"), trimmed.
QString removeTempoAndKeyNames(const QString& text);

// The first `length` characters of a file name made from `text`: letters and digits of any
// script stay (with their combining marks), every other character becomes '-', a character
// beyond U+FFFF (a surrogate pair) counting as one, and so does a lone surrogate, so no
// separator, dot, control or format character of the text ever reaches the name. Only the
// characters kept are looked at, however long the text.
QString fileNameText(const QString& text, qsizetype length);

// The name of a run's temporary copy in the sound folder: the first 30 characters of the
// prompt with everything outside [a-zA-Z0-9] made '-', then "_", the local time as
// "yyyy-MM-dd_HH-mm-ss" and "_temp.wav".
QString temporaryCopyName(const QString& prompt, const QDateTime& localTime);

} // namespace quorvel
