#pragma once

#include "ui/library/EmptyStateView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QAbstractScrollArea;
class QPainter;

namespace quorvel {

class AudioFileListModel;
class FilterChip;

// What the library list shows while it has no card: the empty library's moving bars ("No
// stems yet"), or, when a search matches nothing, a still picture and a button that clears
// the search. It owns that button (a child of the list), and the bars' clock and timer,
// which run only while the bars are in view in the active window: in a window in the
// background they hold still where they are, and move on from there when it is active again.
// The list paints it and tells it when the rows, the size or the visibility changed; it
// follows the window's activation itself.
class ListEmptyState : public QObject {
    Q_OBJECT

public:
    // `model` and `list` must outlive it.
    ListEmptyState(AudioFileListModel* model, QAbstractScrollArea* list);

    // Nothing listed and no run coming.
    bool isShown() const;
    // Shown because a search matches nothing (rather than the empty library).
    bool isNoMatch() const;
    FilterChip* clearSearchButton() const { return m_clearSearch; }
    // Whether the bars move (their timer runs).
    bool isAnimating() const { return m_timer.isActive(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Places the button and starts or stops the bars after a change of the rows, the list's
    // size or its visibility.
    void refresh();
    // Paints it across a list `width` wide, where `exposed` needs it.
    void paint(QPainter& painter, qreal width, const QRect& exposed) const;

private:
    AudioFileListModel* m_model;
    QAbstractScrollArea* m_list;
    FilterChip* m_clearSearch;
    EmptyStateView m_view;
    QElapsedTimer m_clock;     // runs while the bars move
    qint64 m_movedBefore = -1; // ms the bars moved before the clock last started; -1: still
    QTimer m_timer;
};

} // namespace quorvel
