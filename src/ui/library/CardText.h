#pragma once

#include "core/AudioFile.h"

#include <QDateTime>
#include <QString>

class QFontMetricsF;

namespace quorvel {

struct CardState;

// The words of a sound's card that come from its record: the tags under the title and what
// the card of a run in progress says.
class CardText {
public:
    // The card's title as it fits `width` in `metrics`: a stem's title ("dub chords - Bass")
    // is elided in its description, never in the part it ends in, since the stems of one run
    // differ only there; any other title is elided at its end.
    static QString elidedTitle(const AudioFile& record, const QFontMetricsF& metrics, qreal width);
    // The tempo tag: the asked tempo ("128 BPM", "— BPM" when there is none) and, when the
    // tempo measured on the generated sound is 0.5% or more off it, the measured one beside
    // it ("128 BPM · 131.8 measured").
    static QString tempoTagText(const AudioFile& record);
    // The loop tag of a loop-ready sound ("Loop · 8 bars"); empty for other sounds.
    static QString loopTagText(const AudioFile& record);
    // What a card in processing says under its title.
    static QString stageText(const CardState& state);
    // The creation time as the card's last tag: the time of day for a sound made today, with
    // the day and month this year, and with the year before that ("09:27", "13 Dec 09:27",
    // "13 Dec 2025 09:27").
    static QString createdText(const QDateTime& created, const QDateTime& now);
};

} // namespace quorvel
