#pragma once

#include "ui/library/AudioCardPainter.h"

namespace quorvel {

// Draws the inside of a run's card (AudioCardPainter draws its face, shadow and border): at
// the left a disc: dark with a pulse and a spinner while the run goes, grey with a clock
// while it waits, the play button once its generated sound can be played, red with an
// exclamation mark when it failed; beside it the prompt and under it what the run is doing
// (RunCard::statusText), after three fading dots while it goes; at the right the stop
// button (a dismiss cross on a failed run's card). Pure: everything comes from the record
// and the card state.
class RunCardPainter {
public:
    static QRectF discRect(const QRectF& card) { return AudioCardPainter::playButtonRect(card); }
    static QRectF stopButtonRect(const QRectF& card) {
        return AudioCardPainter::dragGripRect(card);
    }
    // The play button (over the disc) or the stop button under `point`.
    static CardPart partAt(const QRectF& card, const QPointF& point);
    // The colour of the status line: the error's red, the hold's amber, else grey.
    static QColor statusColour(const RunCard& run, const QDateTime& now);
    static void paintContent(QPainter& painter, const QRectF& card, const AudioFile& record,
                             const CardState& state);

private:
    static void paintDisc(QPainter& painter, const QRectF& disc, const CardState& state);
    static void paintSpinner(QPainter& painter, const QPointF& centre, qreal time);
    static void paintStopButton(QPainter& painter, const QRectF& rect, const CardState& state);
};

} // namespace quorvel
