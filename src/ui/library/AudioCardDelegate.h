#pragma once

#include "ui/library/AudioCardPainter.h"
#include "ui/library/CardPictures.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace quorvel {

class PeakStore;
class PlaybackController;

// The delegate of the library list: paints each row of an AudioFileListModel as a sound card
// through AudioCardPainter, from the model's roles (the record, whether it is the placeholder
// of a run, its length) and the playback state of its file. It also answers the pointer over
// a card: which part is under it (hover), and a press and release on the same button of the
// same card, which it reports as `partClicked`. Presses anywhere else on a card are left to
// the view (selection, dragging). Given a PeakStore, a stored sound's card shows its waveform
// once the store has the peaks; painting a card is what asks the store for them. Resting
// cards are copied from their pictures (CardPictures), dropped when the palette, style or font
// of the view it belongs to (its parent) changes.
class AudioCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit AudioCardDelegate(PlaybackController* playback, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Paints the card of `index` filling `card` (with the focus ring when `focused`).
    void paintCard(QPainter& painter, const QRectF& card, const QModelIndex& index,
                   bool focused = false) const;
    // The card of `index` alone, `size` large, on a transparent picture (what a drag shows).
    QPixmap cardPicture(const QModelIndex& index, const QSizeF& size, qreal ratio) const;
    // Where the cards' waveforms come from (none without one). The store is the caller's and
    // must outlive the delegate.
    void setPeakStore(PeakStore* store) { m_peakStore = store; }
    PeakStore* peakStore() const { return m_peakStore; }

    // What the card of `index` shows besides its record (asking the store for its peaks).
    CardState cardState(const QModelIndex& index) const;
    // The exact height of the card of `index`: with the progress bar while its sound plays.
    qreal cardHeight(const QModelIndex& index) const;

    int hoveredRow() const { return m_hoveredRow; }
    CardPart hoveredPart() const { return m_hoveredPart; }
    // Puts the pointer over `part` of the card of `row` (-1: over no card).
    void setHover(int row, CardPart part);

    // Takes back the press on a button, so that its release clicks nothing.
    void forgetPress();

    // Runs or stops the clock of the placeholder's pulse and spinner.
    void setPulsing(bool pulsing);

    const CardPictures& pictures() const { return m_pictures; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The pointer moved from one card to another (either may be -1) or to another part.
    void hoverChanged(int previousRow, int row);
    // A button of a card was pressed and released over it.
    void partClicked(const QModelIndex& index, CardPart part);

private:
    // Where the card of `index` stands: at the top of the item's rectangle, as wide, and as
    // tall as the card is. (The list, whose cards stand at fractions of a point below a
    // playing one, paints them with `paintCard` at their exact places.)
    QRectF cardRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The card's state without its peaks: enough for its height, and asks for nothing.
    CardState stateWithoutPeaks(const QModelIndex& index) const;

    PlaybackController* m_playback;
    PeakStore* m_peakStore = nullptr;
    int m_hoveredRow = -1;
    CardPart m_hoveredPart = CardPart::none;
    QPersistentModelIndex m_pressedIndex;
    CardPart m_pressedPart = CardPart::none;
    QElapsedTimer m_pulseClock;
    mutable CardPictures m_pictures;
};

} // namespace quorvel
