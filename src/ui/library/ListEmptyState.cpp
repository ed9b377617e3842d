/*
 * Works out from the model's rows, run state and filter what an empty list shows, and keeps the
 * button, clock and timer in step with it. After construction, refresh() alone changes these;
 * paint() only reads them. The bars' time is the milliseconds gathered in m_movedBefore plus those
 * on the running clock, so they can pause and go on without a jump.
 */
#include "ui/library/ListEmptyState.h"

#include "core/AudioFileListModel.h"
#include "ui/library/FilterChip.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <algorithm>

namespace quorvel {

namespace {

// The bars are drawn at half the display's rate: a frame of them moves less than a point.
constexpr int barsMilliseconds = 33;

} // namespace

ListEmptyState::ListEmptyState(AudioFileListModel* model, QAbstractScrollArea* list)
    : QObject(list)
    , m_model(model)
    , m_list(list)
    , m_clearSearch(new FilterChip(QStringLiteral("Clear search"), list)) {
    m_clearSearch->hide();
    connect(m_clearSearch, &QAbstractButton::clicked, this,
            [this] { m_model->setSearchText(QString()); });
    // The window's activation reaches every visible widget in it.
    list->installEventFilter(this);
    m_timer.setInterval(barsMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Only the bars move; the words below them stay as painted.
        QWidget* viewport = m_list->viewport();
        viewport->update(EmptyStateView::barsFrame(viewport->width()));
    });
}

bool ListEmptyState::isShown() const {
    return m_model->rowCount() == 0 && !m_model->isGenerating();
}

bool ListEmptyState::isNoMatch() const {
    return isShown() && m_model->isFiltering();
}

void ListEmptyState::refresh() {
    const bool noMatch = isNoMatch();
    QWidget* viewport = m_list->viewport();
    if (noMatch) {
        const QSize size = m_clearSearch->sizeHint();
        m_clearSearch->setGeometry((viewport->width() - size.width()) / 2,
                                   viewport->y() +
                                       static_cast<int>(EmptyStateView::noMatchButtonTop()),
                                   size.width(), size.height());
    }
    // isVisibleTo() tells whether the button would show if the list did, so a list that is itself
    // hidden does not count as a change here.
    if (m_clearSearch->isVisibleTo(m_list) != noMatch) {
        // The keyboard focus on the button goes back to the list with it.
        if (!noMatch && m_clearSearch->hasFocus())
            m_list->setFocus(Qt::OtherFocusReason);
        m_clearSearch->setVisible(noMatch);
    }

    const bool bars = m_list->isVisible() && isShown() && !noMatch;
    if (!bars) {
        // Shown again, the bars start anew.
        m_movedBefore = -1;
        m_clock.invalidate();
        m_timer.stop();
        return;
    }
    // Only a fresh showing gets here with -1. A pause leaves the count at 0 or more, so coming
    // back to the window does not restart the animation.
    if (m_movedBefore < 0) {
        m_view.startAnimating();
        m_movedBefore = 0;
    }
    const bool moving = m_list->isActiveWindow();
    if (moving && !m_clock.isValid()) {
        m_clock.start();
        m_timer.start();
    } else if (!moving && m_clock.isValid()) {
        // Banks the time of this stretch before the clock is dropped: 2000 ms from before plus 500
        // ms on the clock gives 2500, and the bars go on from 2.5 seconds.
        m_movedBefore += m_clock.elapsed();
        m_clock.invalidate();
        m_timer.stop();
    }
}

bool ListEmptyState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate))
        refresh();
    return QObject::eventFilter(watched, event);
}

void ListEmptyState::paint(QPainter& painter, qreal width, const QRect& exposed) const {
    // The clamp below turns the -1 of still bars into 0 seconds, should a paint come before
    // refresh() has started them.
    if (isNoMatch())
        EmptyStateView::paintNoMatch(painter, width);
    else
        m_view.paint(painter, width,
                     double(std::max<qint64>(m_movedBefore, 0) +
                            (m_clock.isValid() ? m_clock.elapsed() : 0)) /
                         1000.0,
                     exposed);
}

} // namespace quorvel
