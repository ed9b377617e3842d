/*
 * Builds a CardState for a row from the model's roles, the playback controller, the hover fields
 * and the pulse clock, then hands it with the record to the card pictures for painting. Height and
 * state come from the same source, so a row is measured by the same rule that decides whether its
 * progress bar is drawn. Pointer events go the other way: editorEvent turns a position into a card
 * part, then into hover changes or a click, and tells listeners by signal. The press fields carry
 * a click from its press to its release.
 */
#include "ui/library/AudioCardDelegate.h"

#include "core/AudioFileListModel.h"
#include "core/ProjectFit.h"
#include "player/PlaybackController.h"
#include "ui/library/PeakStore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace quorvel {

namespace {

// The parts that click. The drag grip is left out on purpose: a press there is not remembered, so
// it stays with the view.
bool isButton(CardPart part) {
    return part == CardPart::playButton || part == CardPart::takeButton ||
           part == CardPart::deleteButton || part == CardPart::saveButton ||
           part == CardPart::stopButton;
}

} // namespace

// The playback controller is used without a null check whenever a card is measured or painted, so
// it must be given and must outlive the delegate. Without a parent no filter is installed, and
// nothing drops the pictures on a palette, style or font change.
AudioCardDelegate::AudioCardDelegate(PlaybackController* playback, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_playback(playback) {
    if (parent != nullptr)
        parent->installEventFilter(this);
}

bool AudioCardDelegate::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::PaletteChange || type == QEvent::StyleChange || type == QEvent::FontChange)
        m_pictures.clear();
    // Only watched: the view's own events are never an editor's.
    Q_UNUSED(watched);
    // False lets the event go on to the view, which has to handle the same change itself.
    return false;
}

CardState AudioCardDelegate::cardState(const QModelIndex& index) const {
    // Peaks are asked for only where a stored, local sound can have them: a run's placeholder and
    // a sound with a remote status are left with null.
    CardState state = stateWithoutPeaks(index);
    if (m_peakStore != nullptr && index.isValid() && !state.isProcessing &&
        state.remoteStatus.isEmpty())
        state.peaks = m_peakStore->peaks(index.data(AudioFileListModel::PathRole).toString());
    return state;
}

CardState AudioCardDelegate::stateWithoutPeaks(const QModelIndex& index) const {
    CardState state;
    if (!index.isValid())
        return state;
    const QString path = index.data(AudioFileListModel::PathRole).toString();
    state.isProcessing = index.data(AudioFileListModel::IsProcessingRole).toBool();
    state.remoteStatus = index.data(AudioFileListModel::RemoteStatusRole).toString();
    state.isPlaying = m_playback->isPlaying(path);
    state.currentTime = m_playback->currentTime(path);
    state.duration = index.data(AudioFileListModel::DurationRole).toDouble();
    state.project = m_playback->project();
    if (state.project.on && !state.isProcessing) {
        // The length it plays for.
        const auto record = index.data(AudioFileListModel::RecordRole).value<AudioFile>();
        // The model's length is scaled by the fit: 8 seconds at a time ratio of 0.5 become 4, and
        // progress is later measured against those 4. A run's placeholder is not scaled.
        state.duration *= ProjectFit::of(record, state.project).timeRatio;
    }
    state.isHovered = index.row() == m_hoveredRow;
    state.hoveredPart = state.isHovered ? m_hoveredPart : CardPart::none;
    // Milliseconds to seconds, 1500 giving 1.5; a stopped clock gives 0.
    state.animationTime = m_pulseClock.isValid() ? m_pulseClock.elapsed() / 1000.0 : 0;
    if (state.isProcessing) {
        state.stage = index.data(AudioFileListModel::StageRole).toString();
        state.run = index.data(AudioFileListModel::RunCardRole).value<RunCard>();
        // A run's full mix plays before its stems are stored.
        if (state.run.hasPreview())
            state.isPlaying = m_playback->isPlaying(state.run.preview.toLocalFile());
    } else
        state.hasTake = index.data(AudioFileListModel::TakeSizeRole).toInt() > 1;
    return state;
}

// Works from the state without peaks, so that laying out a long list does not ask the store for
// the waveform of every row.
qreal AudioCardDelegate::cardHeight(const QModelIndex& index) const {
    return AudioCardPainter::height(AudioCardPainter::showsProgress(stateWithoutPeaks(index)));
}

QSize AudioCardDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // Rounded up because a size hint holds whole numbers: a height of 90.4 gives 91, and the card
    // is never cut at its lower edge.
    return {option.rect.width(), static_cast<int>(std::ceil(cardHeight(index)))};
}

QRectF AudioCardDelegate::cardRect(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    return {QPointF(option.rect.topLeft()), QSizeF(option.rect.width(), cardHeight(index))};
}

void AudioCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    paintCard(*painter, cardRect(option, index), index,
              option.state.testFlag(QStyle::State_HasFocus));
}

void AudioCardDelegate::paintCard(QPainter& painter, const QRectF& card, const QModelIndex& index,
                                  bool focused) const {
    const auto record = index.data(AudioFileListModel::RecordRole).value<AudioFile>();
    CardState state = cardState(index);
    // Focus is known only to the caller, so it is set after cardState, which leaves it false.
    state.isFocused = focused;
    m_pictures.paint(painter, card, record, state);
}

QPixmap AudioCardDelegate::cardPicture(const QModelIndex& index, const QSizeF& size,
                                       qreal ratio) const {
    // The picture is made in device pixels, then given its ratio so that painting goes on in
    // points: 300 by 66 at ratio 2 is 600 by 132 pixels. The ratio has to be set before the
    // painter is opened.
    QPixmap picture((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paintCard(painter, QRectF(QPointF(0, 0), size), index);
    return picture;
}

bool AudioCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QRectF card = cardRect(option, index);
    const bool processing = index.data(AudioFileListModel::IsProcessingRole).toBool();
    const bool hasTake = index.data(AudioFileListModel::TakeSizeRole).toInt() > 1;
    const CardPart part = AudioCardPainter::partAt(card, mouse->position(), processing, hasTake);
    switch (type) {
    case QEvent::MouseMove:
        // The item's rectangle can be taller than the card by the rounding in sizeHint; a pointer
        // in that sliver is over no card.
        setHover(card.contains(mouse->position()) ? index.row() : -1, part);
        return false;
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click, so it has to arm the button too,
    // or every other fast click would be lost.
    case QEvent::MouseButtonDblClick:
        // The press is also the view's: it makes the card current and may start a drag.
        m_pressedIndex = mouse->button() == Qt::LeftButton && isButton(part)
                             ? QPersistentModelIndex(index)
                             : QPersistentModelIndex();
        m_pressedPart = m_pressedIndex.isValid() ? part : CardPart::none;
        return false;
    default: {
        // The persistent index follows its row when rows move and turns invalid when the row is
        // removed, so a release cannot click a card that has taken the pressed one's place.
        const bool clicked = mouse->button() == Qt::LeftButton && m_pressedIndex.isValid() &&
                             m_pressedIndex == index && m_pressedPart == part;
        // Cleared before the signal goes out, since a listener may change the model or come back
        // into the delegate. A release that is no click clears the press as well.
        m_pressedIndex = QPersistentModelIndex();
        m_pressedPart = CardPart::none;
        if (!clicked)
            return false;
        emit partClicked(index, part);
        return true;
    }
    }
}

void AudioCardDelegate::setHover(int row, CardPart part) {
    if (row < 0)
        part = CardPart::none;
    // Mouse moves arrive far more often than the part changes; stopping here keeps them from
    // causing repaints.
    if (row == m_hoveredRow && part == m_hoveredPart)
        return;
    // Both fields are set before the signal, so a listener that asks for a card's state gets the
    // new hover. When only the part changes, both rows in the signal are the same.
    const int previous = std::exchange(m_hoveredRow, row);
    m_hoveredPart = part;
    emit hoverChanged(previous, row);
}

// With the index invalid, the release in editorEvent fails its test and emits nothing.
void AudioCardDelegate::forgetPress() {
    m_pressedIndex = QPersistentModelIndex();
    m_pressedPart = CardPart::none;
}

void AudioCardDelegate::setPulsing(bool pulsing) {
    // A clock already running is left alone, so repeated calls do not throw the animation back to
    // its start.
    if (pulsing && !m_pulseClock.isValid())
        m_pulseClock.start();
    else if (!pulsing)
        m_pulseClock.invalidate();
}

} // namespace quorvel
