#include "ui/kit/OverlayScrollArea.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

namespace quorvel {

namespace {

// A thin rounded thumb on a clear track, without arrows.
const char* const indicatorStyle = R"(
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0px; }
QScrollBar::handle:vertical { background: rgba(0, 0, 0, 90); border-radius: 3px;
                              min-height: 28px; margin: 0px 1px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

} // namespace

OverlayScrollArea::OverlayScrollArea(QWidget* parent)
    : QWidget(parent)
    , m_area(new QScrollArea(this))
    , m_indicator(new QScrollBar(Qt::Vertical, this)) {
    m_area->setFrameShape(QFrame::NoFrame);
    // A click in the area must not take keyboard focus from the controls in it.
    m_area->setFocusPolicy(Qt::NoFocus);
    m_indicator->setAccessibleName(QStringLiteral("Scroll"));
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(true);
    m_area->setAutoFillBackground(false);
    m_area->viewport()->setAutoFillBackground(false);

    styleIndicator(m_indicator);
    m_indicator->setFocusPolicy(Qt::NoFocus);
    m_indicator->hide();
    QScrollBar* hidden = m_area->verticalScrollBar();
    connect(hidden, &QScrollBar::rangeChanged, this, [this, hidden](int minimum, int maximum) {
        m_indicator->setRange(minimum, maximum);
        m_indicator->setPageStep(hidden->pageStep());
        m_indicator->setSingleStep(hidden->singleStep());
        m_indicator->setVisible(maximum > minimum);
    });
    connect(hidden, &QScrollBar::valueChanged, m_indicator, &QScrollBar::setValue);
    connect(m_indicator, &QScrollBar::valueChanged, hidden, &QScrollBar::setValue);
    // A control that takes the keyboard focus comes into view, however the focus came to it
    // (Tab from the other end of the window, Shift+Tab, a screen reader).
    // The whole control, not only its insertion point (which is all that the area's
    // ensureWidgetVisible keeps in view of a text field).
    m_focusFollowing =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            QWidget* content = m_area->widget();
            if (now == nullptr || content == nullptr || !content->isAncestorOf(now))
                return;
            const QRect placed(now->mapTo(content, QPoint()), now->size());
            m_area->ensureVisible(placed.center().x(), placed.center().y(), 0,
                                  placed.height() / 2 + focusMargin);
        });
}

OverlayScrollArea::~OverlayScrollArea() {
    disconnect(m_focusFollowing);
}

void OverlayScrollArea::styleIndicator(QScrollBar* bar) {
    bar->setStyleSheet(QString::fromLatin1(indicatorStyle));
}

void OverlayScrollArea::setWidget(QWidget* content) {
    // The scroll area takes ownership and deletes any content set before. `content` must not be
    // null, since it is used again below.
    m_area->setWidget(content);
    // The area turns the background of its content on; the owner paints what lies behind.
    content->setAutoFillBackground(false);
    m_indicator->raise();
}

void OverlayScrollArea::resizeEvent(QResizeEvent*) {
    m_area->setGeometry(rect());
    m_indicator->setGeometry(width() - indicatorWidth, 0, indicatorWidth, height());
}

} // namespace quorvel
