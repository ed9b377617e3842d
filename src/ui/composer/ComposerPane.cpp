#include "ui/composer/ComposerPane.h"

#include "ui/kit/OverlayScrollArea.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <algorithm>

namespace quorvel {

ComposerPane::ComposerPane(QWidget* parent)
    : QWidget(parent)
    , m_sections(new OverlayScrollArea(this)) {
    m_sections->indicator()->setAccessibleName(QStringLiteral("Scroll the composer"));
}

void ComposerPane::setContent(QWidget* content, QWidget* foot) {
    m_content = content;
    m_foot = foot;
    m_sections->setWidget(content);
    foot->setParent(this);
    foot->setAutoFillBackground(false);
    // Either one asks for a new layout when what it holds changes (a hint or the error box
    // comes or goes, a section grows).
    content->installEventFilter(this);
    foot->installEventFilter(this);
    foot->show();
    place();
}

bool ComposerPane::isFootPinned() const {
    return m_content != nullptr && m_sections->height() < m_content->sizeHint().height();
}

void ComposerPane::resizeEvent(QResizeEvent*) {
    place();
}

bool ComposerPane::eventFilter(QObject* watched, QEvent* event) {
    // The heights are asked of the layouts afresh, so the new places are known before the
    // layouts themselves act on the request.
    if ((watched == m_content || watched == m_foot) && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

bool ComposerPane::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void ComposerPane::place() {
    if (m_content == nullptr || m_foot == nullptr)
        return;
    const int footHeight =
        m_foot->hasHeightForWidth() ? m_foot->heightForWidth(width()) : m_foot->sizeHint().height();
    const int sectionsHeight = m_content->sizeHint().height();
    const int top = std::max(0, std::min(sectionsHeight, height() - footHeight));
    m_sections->setGeometry(0, 0, width(), top);
    m_foot->setGeometry(0, top, width(), footHeight);
}

} // namespace quorvel
