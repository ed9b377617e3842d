/*
 * Puts the player's current take on screen and ties its controls to the session. Requests go out
 * from the buttons, lanes and keys to the TakeSession or the Player; the answers come back as
 * session signals, which showSession, showPosition, showLoaded and showExport turn into what is
 * seen. The session thus holds the state, and the widgets are set from it with their signals
 * blocked. Lanes are matched by number: the place in m_lanes is the stem's place in the take, the
 * session's lane number and the index into the decoded audio.
 */
#include "ui/library/TakeView.h"

#include "core/AudioDragMimeData.h"
#include "core/StemType.h"
#include "playback/TakeAudio.h"
#include "player/Player.h"
#include "player/TakeSession.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextLabel.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/CardText.h"
#include "ui/library/FilterChip.h"
#include "ui/library/ProgressBarView.h"
#include "ui/library/TakeLaneView.h"

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

// Screen readers meet the take as a panel named by its title, holding its lanes.
QUORVEL_ACCESSIBLE_INTERFACE(TakeView, accessibility::GroupAccessible)

namespace {

// A stem with no type, or with a raw value that gives none, is named after its file without the
// last suffix: "bass.v2.wav" becomes "bass.v2".
QString stemName(const AudioFile& stem) {
    const auto type = stem.stemType ? StemType::fromRawValue(*stem.stemType) : std::nullopt;
    return type ? type->label() : QFileInfo(stem.fileName).completeBaseName();
}

// "128 BPM · Am · 09:27 · 4 stems"; at the project tempo and key "124 BPM ← 128 · Am ← Em · ...".
QString metaText(const Take& take, const ProjectFit& fit) {
    QStringList parts;
    if (fit.inProject) {
        parts.append(fit.tempoText());
        if (fit.sourceKey)
            parts.append(fit.keyText());
    } else {
        // A missing tempo keeps its place as a dash, whereas a missing key or date is left out
        // along with its separator.
        parts.append(take.bpm ? QStringLiteral("%1 BPM").arg(*take.bpm)
                              : QStringLiteral("\u2014 BPM"));
        if (take.key)
            parts.append(*take.key);
    }
    if (take.createdAt.isValid())
        parts.append(CardText::createdText(take.createdAt, QDateTime::currentDateTime()));
    parts.append(take.stems.size() == 1 ? QStringLiteral("1 stem")
                                        : QStringLiteral("%1 stems").arg(take.stems.size()));
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace

TakeView::TakeView(Player& player, PeakStore* peaks, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_session(player.take()) {
    // The view can only be made while the player holds a take: the session is used from the next
    // line on.
    Q_ASSERT(m_session);
    const Take& take = m_session->take();
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Take: ") + take.title);
    setAccessibleDescription(QStringLiteral("Space plays or pauses, Up and Down move between the "
                                            "lanes, M and S mute and solo the lane, Ctrl+E "
                                            "exports the mix, Escape goes back to the library"));
    // The widgets must exist before anything below runs, as the show methods write straight into
    // them.
    build(take, peaks);
    connect(m_session, &TakeSession::changed, this, &TakeView::showSession);
    connect(m_session, &TakeSession::positionChanged, this, &TakeView::showPosition);
    connect(m_session, &TakeSession::ready, this, &TakeView::showLoaded);
    connect(m_session, &TakeSession::failed, this, [this](const QString& reason) {
        showMessage(QStringLiteral("Couldn't open the take: ") + reason);
    });
    connect(m_session, &TakeSession::exported, this, &TakeView::showExport);
    // The session may have finished loading before the connections above were made, and its ready
    // signal would then have been missed. So the state is asked for once here.
    if (m_session->isReady())
        showLoaded();
    else
        showMessage(QStringLiteral("Loading the stems\u2026"));
    // The signals tell of later changes only; this fills in the state as it is now.
    showSession();
}

// The stems are decoded: each lane shows where its stem lies in the take.
void TakeView::showLoaded() {
    // Relies on decoded audio, so it runs only once the session is ready.
    const playback::TakeAudio& audio = m_session->audio();
    // Offsets and lengths are counted in frames, and dividing by the rate makes seconds of them:
    // at 44100, an offset of 88200 puts the stem 2 seconds in. As a double it keeps the fractions.
    const double rate = audio.format.sampleRate;
    // Stops at the shorter of the two lists, so a lane without decoded audio keeps its placement.
    for (int lane = 0; lane < m_lanes.size() && size_t(lane) < audio.lanes.size(); ++lane)
        m_lanes[lane]->setPlacement(double(audio.lanes[size_t(lane)].offset) / rate,
                                    double(audio.lanes[size_t(lane)].frames) / rate);
    showMessage({});
}

TakeView::~TakeView() = default;

// Runs once, from the constructor, and needs m_session set, as the connections and the line of
// facts use it. The layout is the view's own, and the widgets are its children, so Qt deletes them
// with it.
void TakeView::build(const Take& take, PeakStore* peaks) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    m_back = new FilterChip(QStringLiteral("\u2039 Library"), this);
    m_back->setAccessibleName(QStringLiteral("Back to the library"));
    m_back->setToolTip(QStringLiteral("Back to the library (Escape)"));
    connect(m_back, &QAbstractButton::clicked, this, &TakeView::closeRequested);
    top->addWidget(m_back);
    top->addStretch(1);
    m_drag = new FilterChip(QStringLiteral("Drag Mix"), this);
    m_drag->setToolTip(QStringLiteral("Drag the mix you hear into another application"));
    m_drag->setCursor(Qt::OpenHandCursor);
    // The chip has no drag of its own; eventFilter watches its mouse events and starts one.
    m_drag->installEventFilter(this);
    top->addWidget(m_drag);
    m_export = new FilterChip(QStringLiteral("Export Mix\u2026"), this);
    m_export->setToolTip(QStringLiteral("Save the mix you hear as a WAV file"));
    connect(m_export, &QAbstractButton::clicked, this, &TakeView::exportMix);
    top->addWidget(m_export);
    column->addLayout(top);

    column->addWidget(new TextLabel(take.title, TextStyle{15, QFont::DemiBold, ink()},
                                    Qt::AlignLeft | Qt::AlignVCenter, this));
    column->addWidget(new TextLabel(metaText(take, m_session->fit()),
                                    TextStyle{10, QFont::Normal, grey(0.45)},
                                    Qt::AlignLeft | Qt::AlignVCenter, this));

    auto* transport = new QHBoxLayout;
    transport->setSpacing(10);
    m_play = new FilterChip(QStringLiteral("Play"), this);
    m_play->setToolTip(QStringLiteral("Play or pause the take (Space)"));
    // Goes through the player, as Space does, and not to the session directly. The button's text
    // changes when the session reports back.
    connect(m_play, &QAbstractButton::clicked, this, [this] { m_player.toggleTake(); });
    transport->addWidget(m_play);
    m_time = new TextLabel(QStringLiteral("0:00 / 0:00"), TextStyle{10, QFont::Medium, grey(0.35)},
                           Qt::AlignLeft | Qt::AlignVCenter, this);
    transport->addWidget(m_time);
    m_loop = new FilterChip(QStringLiteral("Loop"), this);
    m_loop->setCheckable(true);
    m_loop->setToolTip(QStringLiteral("Loop the take without a seam"));
    // A take that isn't marked as ready to loop doesn't offer the button at all.
    m_loop->setVisible(take.loopReady);
    connect(m_loop, &QAbstractButton::toggled, m_session, &TakeSession::setLooping);
    transport->addWidget(m_loop);
    transport->addStretch(1);
    column->addLayout(transport);

    for (int lane = 0; lane < take.stems.size(); ++lane) {
        const AudioFile& stem = take.stems.at(lane);
        // Where the stem lies is known once it is decoded; until then it fills the lane.
        auto* view = new TakeLaneView(stemName(stem), stem.url.toLocalFile(), 0, 0, peaks, this);
        // Each connection captures its lane's number, so the lanes must stay in the order of the
        // take's stems. The session is the context object, so Qt drops the connection when the
        // session is deleted.
        connect(view, &TakeLaneView::muteToggled, m_session,
                [this, lane](bool on) { m_session->setMuted(lane, on); });
        connect(view, &TakeLaneView::soloToggled, m_session,
                [this, lane](bool on) { m_session->setSoloed(lane, on); });
        connect(view, &TakeLaneView::volumeMoved, m_session,
                [this, lane](float volume) { m_session->setVolume(lane, volume); });
        connect(view, &TakeLaneView::seekRequested, m_session, &TakeSession::seek);
        m_lanes.append(view);
        column->addWidget(view);
    }
    // The one line for news: loading, failures, and how an export or a drag went. Empty text
    // clears it.
    m_message = new TextLabel(QString(), TextStyle{10, QFont::Normal, grey(0.45)},
                              Qt::AlignLeft | Qt::AlignVCenter, this);
    column->addWidget(m_message);
    column->addStretch(1);
}

// Brings the controls in line with the session after any change. Play, Export and Drag stay
// disabled until the stems are ready.
void TakeView::showSession() {
    const bool playing = m_session->isPlaying();
    m_play->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setAccessibleName(m_play->text());
    m_play->setEnabled(m_session->isReady());
    m_export->setEnabled(m_session->isReady());
    m_drag->setEnabled(m_session->isReady());
    {
        // Otherwise setChecked would emit toggled and send the value back to setLooping.
        const QSignalBlocker block(m_loop);
        m_loop->setChecked(m_session->isLooping());
    }
    const QList<LaneSetting>& settings = m_session->lanes();
    // Whether a lane is heard is worked out from all the settings together, since a solo on one
    // lane silences others. That is why a change to one lane refreshes them all.
    for (int lane = 0; lane < m_lanes.size() && lane < settings.size(); ++lane)
        m_lanes[lane]->showLane(settings[lane], laneGain(settings, lane) > 0, m_session->duration(),
                                m_session->currentTime());
    showPosition();
}

// The light path while the take plays: it changes the time text and moves the play heads, and
// leaves the chips, sliders and descriptions alone.
void TakeView::showPosition() {
    const double position = m_session->currentTime();
    m_time->setText(ProgressBarView::formatTime(position) + QStringLiteral(" / ") +
                    ProgressBarView::formatTime(m_session->duration()));
    for (TakeLaneView* lane : std::as_const(m_lanes))
        lane->setPosition(position);
}

QString TakeView::message() const {
    return m_message->text();
}

void TakeView::showMessage(const QString& text) {
    m_message->setText(text);
    // Kept the same as the text, so a screen reader reads the message now shown.
    m_message->setAccessibleName(text);
}

QFileDialog* TakeView::exportMix() {
    // With nothing ready or no lane audible, no panel is opened and the result is null, so a
    // caller has to check it.
    if (!m_session->isReady() || !anyLaneAudible(m_session->lanes())) {
        m_session->exportMix(QString(), false); // reports the refusal
        return nullptr;
    }
    // The panel's answer arrives through the callback, by which time the session may be gone. The
    // QPointer turns null in that case and the answer is dropped.
    return AudioExport::openSavePanel(
        m_session->mixFileName(QDateTime::currentDateTime()), this,
        [session = QPointer<TakeSession>(m_session)](const QString& destination, bool replace) {
            if (session)
                session->exportMix(destination, replace);
        });
}

void TakeView::showExport(const AudioExport::Result& result) {
    if (result.saved)
        showMessage(QStringLiteral("Mix saved to %1").arg(result.destination));
    else
        showMessage(QStringLiteral("Couldn't export the mix: ") + result.reason);
}

void TakeView::keyPressEvent(QKeyEvent* event) {
    // Arrow keys can carry the keypad modifier, on macOS for instance, and would fail the
    // comparison with no modifier if it were left in.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier &&
        (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        focusLane(event->key() == Qt::Key_Down ? 1 : -1);
        event->accept();
        return;
    }
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_E) {
        exportMix();
        event->accept();
        return;
    }
    // Arrives here only if the focused child didn't use the key; a focused button normally takes
    // Space as its own click.
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Space) {
        m_player.toggleTake();
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        // The view doesn't close itself; whoever listens to the signal does that.
        emit closeRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// "Drag Mix": a press and a move past the drag distance writes the mix and drags its file.
bool TakeView::eventFilter(QObject* watched, QEvent* event) {
    // A disabled chip starts no drag, so no mix is written before the stems are ready.
    if (watched == m_drag && m_drag->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Only noted, not consumed: the chip still handles the press itself. Both positions
            // are in the chip's coordinates and can be subtracted.
            m_pressPosition = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both directions: a move of 7 across and 4 down counts as
            // 11, enough for a drag distance of 10.
            if ((mouse->buttons() & Qt::LeftButton) &&
                (mouse->position().toPoint() - m_pressPosition).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // The drag takes over the mouse, so the chip may not see the release and would go
                // on looking pressed.
                m_drag->setDown(false);
                dragMix();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Without lanes the view takes the focus itself, so its keys still work.
void TakeView::focusFirstLane() {
    if (m_lanes.isEmpty())
        setFocus(Qt::OtherFocusReason);
    else
        m_lanes.first()->setFocus(Qt::OtherFocusReason);
}

// Moves the focus to the next (1) or previous (-1) lane; from outside the lanes to the first
// or the last.
void TakeView::focusLane(int step) {
    if (m_lanes.isEmpty())
        return;
    // Stays -1 if no lane holds the focus.
    qsizetype at = -1;
    for (qsizetype lane = 0; lane < m_lanes.size(); ++lane) {
        // The focus may be on the lane itself or on one of its chips or its slider; both count as
        // being in that lane.
        if (m_lanes[lane]->hasFocus() || m_lanes[lane]->isAncestorOf(focusWidget()))
            at = lane;
    }
    // There is no wrapping round. With four lanes, Down on the last gives 4, held at 3, and Up
    // from outside the lanes goes straight to 3.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : m_lanes.size() - 1)
                                  : std::clamp<qsizetype>(at + step, 0, m_lanes.size() - 1);
    m_lanes[next]->setFocus(Qt::TabFocusReason);
}

void TakeView::dragMix() {
    QString reason;
    // The file is written before the drag begins, since the receiver is handed a path. An empty
    // path means it failed, and the reason is then filled in for the message.
    const QString path = m_session->writeMixForDrag(reason);
    if (path.isEmpty()) {
        showMessage(QStringLiteral("Couldn't drag the mix: ") + reason);
        return;
    }
    // Qt deletes the drag object when it is done, and the drag owns its data, so neither is
    // deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(new AudioDragMimeData(QUrl::fromLocalFile(path)));
    // Offers a copy and nothing else, so the target isn't invited to move the file away. The call
    // returns once the drag has ended.
    drag->exec(Qt::CopyAction);
}

} // namespace quorvel
