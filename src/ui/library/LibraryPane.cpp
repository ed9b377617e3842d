#include "ui/library/LibraryPane.h"

#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/LibrarySyncController.h"
#include "core/Take.h"
#include "player/Player.h"
#include "ui/kit/HeaderSurface.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/FilterChip.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryHeader.h"
#include "ui/library/PeakStore.h"
#include "ui/library/TakeView.h"

#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace quorvel {

LibraryPane::LibraryPane(AudioGeneratorViewModel& model, Player& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_listModel(new AudioFileListModel(&model, this))
    , m_actions(new LibraryActions(m_listModel, player, this))
    , m_peaks(new PeakStore(this))
    , m_header(new LibraryHeader(this))
    , m_list(new AudioFileListView(*m_actions, m_peaks, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_list, 1);
    // The header's search, part chips, sort menu and count work on the list's model.
    m_header->setListModel(m_listModel);
    m_header->setProjectTempo(m_player.project());

    m_actions->setOnDelete([&model](const AudioFile& file) { return model.trashAudioFile(file); });
    m_actions->setOnRestore(
        [&model](const TrashedSound& sound) { return model.restoreAudioFile(sound); });
    // A run's card stops its run, stops the waiting ones, or goes when its run failed.
    m_actions->setRunHandlers({[&model](const QUuid& run) { model.stopRun(run); },
                               [&model] { model.stopWaitingRuns(); },
                               [&model](const QUuid& run) { model.dismissRun(run); }});
    connect(m_actions, &LibraryActions::takeRequested, this, &LibraryPane::openTake);

    // Ctrl+Z anywhere in the window puts the sounds deleted last back (the description
    // editor keeps Ctrl+Z for its own undo while it holds the focus).
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    undo->setContext(Qt::WindowShortcut);
    connect(undo, &QShortcut::activated, m_actions, &LibraryActions::undoDelete);
}

LibraryPane::~LibraryPane() {
    // The take view goes before the take it shows.
    delete std::exchange(m_takeView, nullptr);
    m_player.closeTake();
}

void LibraryPane::setSync(LibrarySyncController* sync) {
    for (const QMetaObject::Connection& connection : std::as_const(m_syncConnections))
        disconnect(connection);
    m_syncConnections.clear();
    m_sync = sync;
    if (!sync) {
        m_header->setSyncStatus(QString());
        m_actions->setOnFetch({});
        return;
    }
    // A sound only in the store comes down when it is played; its card says how it goes.
    m_actions->setOnFetch([this](const AudioFile& sound) {
        if (m_sync)
            m_sync->fetch(sound.url.toLocalFile());
    });
    auto show = [this] {
        if (m_sync) {
            m_header->setSyncStatus(m_sync->statusText());
            m_header->syncButton()->setToolTip(
                m_sync->detail().isEmpty() ? QStringLiteral("Where the library's sync stands")
                                           : m_sync->detail());
            m_header->syncSwitch()->setChecked(m_sync->isOn());
        }
    };
    m_syncConnections = {
        connect(sync, &LibrarySyncController::statusTextChanged, this, show),
        connect(sync, &LibrarySyncController::isOnChanged, this, show),
        connect(sync, &QObject::destroyed, this, [this] { m_header->setSyncStatus(QString()); }),
        connect(sync, &LibrarySyncController::fetchChanged, this,
                [this](const QString& path) {
                    if (m_sync)
                        m_listModel->setFetchStatus(path, m_sync->fetchStatus(path));
                }),
        connect(sync, &LibrarySyncController::fetched, m_actions, &LibraryActions::fetched),
        connect(sync, &LibrarySyncController::fetchFailed, m_actions, &LibraryActions::fetchFailed),
        connect(m_header->syncSwitch(), &QAction::toggled, this,
                [this](bool on) {
                    if (m_sync)
                        m_sync->setOn(on);
                }),
    };
    show();
}

void LibraryPane::openTake(const AudioFile& sound) {
    closeTake();
    m_player.openTake(Take::of(sound, m_listModel->records()));
    // The lanes' waveforms come from the list's store: the take's cards asked for them already.
    m_takeView = new TakeView(m_player, m_peaks, this);
    connect(m_takeView, &TakeView::closeRequested, this, &LibraryPane::closeTake,
            Qt::QueuedConnection);
    m_header->hide();
    m_list->hide();
    layout()->addWidget(m_takeView);
    m_takeView->show();
    update();
    m_takeView->focusFirstLane();
}

void LibraryPane::closeTake() {
    if (!m_takeView)
        return;
    const bool hadFocus =
        m_takeView->isAncestorOf(window()->focusWidget()) || m_takeView->hasFocus();
    delete std::exchange(m_takeView, nullptr);
    m_player.closeTake();
    m_header->show();
    m_list->show();
    update();
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
}

std::optional<AudioFile> LibraryPane::currentOrNewestSound() const {
    const auto stored = [this](int row) { return m_actions->isStoredSound(row); };
    int row = m_list->currentIndex().row();
    if (!stored(row)) {
        row = -1;
        for (int candidate = 0; candidate < m_listModel->rowCount(); ++candidate) {
            if (stored(candidate) && (row < 0 || m_listModel->record(candidate).createdAt >
                                                     m_listModel->record(row).createdAt))
                row = candidate;
        }
    }
    if (row < 0)
        return std::nullopt;
    return m_listModel->record(row);
}

void LibraryPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    // The take view stands in the header's place while it is open.
    if (m_header->isHidden())
        return;
    drawHeaderSurface(painter, QRectF(m_header->geometry()));
}

} // namespace quorvel
