#pragma once

#include "core/AudioFile.h"
#include "core/ProjectSetting.h"
#include "core/RunCard.h"

#include <QMargins>
#include <QPainter>
#include <QRectF>

namespace quorvel {

struct WaveformPeaks;

// The parts of a card that react to the pointer.
// A run's card has the play button (its full mix, once it can be played) and the stop button
// (stops the run; on the card of a run that failed, dismisses it).
enum class CardPart {
    none,
    playButton,
    takeButton,
    deleteButton,
    saveButton,
    dragGrip,
    stopButton
};

// What a card shows besides its record.
struct CardState {
    // The placeholder of a run in progress (it has no file, no buttons and no progress bar).
    bool isProcessing = false;
    bool isPlaying = false;
    bool isHovered = false;
    double currentTime = 0; // seconds
    double duration = 0;    // seconds; 0 while unknown
    CardPart hoveredPart = CardPart::none;
    // The list holds the keyboard focus and this is its current card (a focus ring shows).
    bool isFocused = false;
    // Seconds since the card's processing animations started.
    qreal animationTime = 0;
    // The stage a card in processing names; "Creating" while the run has announced none.
    QString stage;
    // What the card of a run says besides its prompt (see RunCardPainter).
    RunCard run;
    // The sound's run stored more than one stem: the card offers to open the take.
    bool hasTake = false;
    // The waveform of a stored sound, once its peaks are known.
    const WaveformPeaks* peaks = nullptr;
    // For a sound whose audio is not on this computer yet: "Not on this computer", or how
    // its download goes; shown in place of the length.
    QString remoteStatus;
    // While it is on, the tags say the tempo and key the sound plays in ("124 BPM ← 128",
    // "Am ← Em").
    ProjectSetting project;
};

// Draws one sound card of the library list (what its delegate paints with): a white rounded card
// with a shadow and a border; for a stored sound the play button, title, length, tempo and key
// tags, the take button (when its run stored several stems), the delete and save buttons and
// the drag grip, the waveform at the end of the title's line (scaled to the sound's own peak,
// darker over the part played), and under
// them the progress bar while it plays; for the card of a run, what RunCardPainter draws.
// Everything is painted; a card holds no widgets. Sizes are in points; the device pixel ratio comes
// from the painter.
class AudioCardPainter {
public:
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal rowPadding = 14;   // left and right of the row
    static constexpr qreal rowTopBottom = 12; // above and below the row
    static constexpr qreal rowSpacing = 14;   // between the row's items
    static constexpr qreal playButtonSize = 42;
    static constexpr qreal actionSize = 24;
    static constexpr qreal actionSpacing = 8;
    static constexpr qreal rowHeight = 2 * rowTopBottom + playButtonSize;

    // Whether a card shows the progress bar: a stored sound that plays or has a position.
    static bool showsProgress(const CardState& state);
    // The card's height, with or without the progress bar.
    static qreal height(bool withProgress);
    // How far the card's shadow reaches beyond it (its largest, lifted form).
    static QMargins shadowReach();

    static QRectF playButtonRect(const QRectF& card);
    static QRectF deleteButtonRect(const QRectF& card);
    static QRectF saveButtonRect(const QRectF& card);
    static QRectF dragGripRect(const QRectF& card);
    // The "Open take" button, before the delete button, on cards whose run stored more than
    // one stem.
    static QRectF takeButtonRect(const QRectF& card);
    // The part under `point`; a card in processing has its play and stop buttons only
    // (RunCardPainter), a card without a take no take button.
    static CardPart partAt(const QRectF& card, const QPointF& point, bool processing,
                           bool hasTake = false);

    // The waveform's share of the room between the play button and the first action button,
    // and its least and greatest width.
    static constexpr qreal waveformShare = 0.3;
    static constexpr qreal minimumWaveformWidth = 56;
    static constexpr qreal maximumWaveformWidth = 120;
    // Where the waveform of a stored sound's card stands: at the trailing end of the title's
    // line, in the room between the play button and the first action button (the take
    // button, when the card has one); the title stands left of it, the tags under both.
    static QRectF waveformRect(const QRectF& card, bool hasTake = false);
    // The colours of the waveform, and of its part already played.
    static QColor waveformColour();
    static QColor playedWaveformColour();
    // Paints the card of `record` filling `card`.
    static void paint(QPainter& painter, const QRectF& card, const AudioFile& record,
                      const CardState& state);

private:
    // The room for the title, its tags and the waveform: between the play button and the
    // first action button.
    static QRectF infoArea(const QRectF& card, bool hasTake);
    // The waveform's place in the info area `area`.
    static QRectF waveformIn(const QRectF& area);
    static void paintMainContent(QPainter& painter, const QRectF& card, const AudioFile& record,
                                 const CardState& state);
    static void paintInfo(QPainter& painter, const QRectF& area, const AudioFile& record,
                          const CardState& state);
    static void paintActions(QPainter& painter, const QRectF& card, const CardState& state);
};

} // namespace quorvel
