/*
 * Shows one message at a time and reuses the same widget for the next. showMessage() fills in the
 * label, button and callback, works out the place from them, shows the widget and starts the
 * expiry timer; the timer and the button both lead to dismiss(), which drops the callback and
 * hides the widget. visibilityChanged follows only real changes between hidden and shown, so a
 * message that replaces another emits nothing.
 */
#include "ui/library/LibraryMessage.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(LibraryMessage, accessibility::NotificationAccessible)

namespace {

constexpr qreal cornerRadius = 10;
constexpr int margin = 16;
const TextStyle textStyle{11, QFont::Medium, Qt::white};
const TextStyle actionStyle{11, QFont::Bold, Qt::white};

QColor fillOf(LibraryMessage::Kind kind) {
    return kind == LibraryMessage::Kind::failure ? rgb(0.72, 0.2, 0.2) : ink();
}

} // namespace

LibraryMessage::LibraryMessage(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_action(new QPushButton(this))
    , m_expiry(new QTimer(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(12);
    m_label->setFont(textStyle.font());
    QPalette colours = m_label->palette();
    colours.setColor(QPalette::WindowText, textStyle.colour);
    m_label->setPalette(colours);
    // File names can hold characters that look like markup; plain text shows them as they are.
    m_label->setTextFormat(Qt::PlainText);
    // Wrapping also makes the layout's height depend on its width, which placement() relies on.
    m_label->setWordWrap(true);
    row->addWidget(m_label, 1);
    m_action->setFont(actionStyle.font());
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    // Ctrl+Z does what the button does; the button stays out of the Tab order.
    m_action->setFocusPolicy(Qt::NoFocus);
    m_action->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(255, 255, 255, 40); border: none;"
        " border-radius: 6px; padding: 4px 10px; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 70); }"
        "QPushButton:pressed { background: rgba(255, 255, 255, 100); }"));
    m_action->hide();
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // The callback is moved out first because dismiss() clears m_onAction, and it runs last so
        // that a message it shows itself is not hidden again.
        const std::function<void()> action = std::move(m_onAction);
        dismiss();
        if (action)
            action();
    });
    m_expiry->setSingleShot(true);
    m_expiry->setInterval(showMilliseconds);
    connect(m_expiry, &QTimer::timeout, this, &LibraryMessage::dismiss);
    hide();
}

QString LibraryMessage::text() const {
    return m_label->text();
}

void LibraryMessage::showMessage(Kind kind, const QString& text, const QString& action,
                                 std::function<void()> onAction) {
    m_kind = kind;
    m_label->setText(text);
    m_action->setText(action);
    m_action->setAccessibleName(action);
    // Text and button are settled before placement() is called, as it measures both.
    m_action->setVisible(!action.isEmpty());
    m_onAction = action.isEmpty() ? std::function<void()>() : std::move(onAction);
    setAccessibleName(text);
    setAccessibleDescription(kind == Kind::failure ? QStringLiteral("error")
                                                   : QStringLiteral("status"));
    if (parentWidget() != nullptr)
        setGeometry(placement(parentWidget()->rect()));
    const bool wasHidden = isHidden();
    show();
    raise();
    update();
    // Starting a running timer restarts it, so a replacing message gets its full 6 seconds too.
    m_expiry->start();
    if (QAccessible::isActive()) {
        QAccessibleEvent alert(m_label, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    if (wasHidden)
        emit visibilityChanged(true);
}

void LibraryMessage::dismiss() {
    m_expiry->stop();
    m_onAction = {};
    if (isHidden())
        return;
    hide();
    emit visibilityChanged(false);
}

QRect LibraryMessage::placement(const QRect& area) const {
    const int most = std::max(120, area.width() - 2 * margin);
    const QMargins padding = layout()->contentsMargins();
    int natural = m_label->fontMetrics().horizontalAdvance(m_label->text()) + padding.left() +
                  padding.right() + 4;
    // isHidden() is the button's own flag; isVisible() would also be false while the message
    // itself is hidden.
    if (!m_action->isHidden())
        natural += layout()->spacing() + m_action->sizeHint().width();
    // The width follows the text but not below 200, and the list's limit wins: in a list 400 wide,
    // 178 becomes 200 and 500 becomes 368.
    const int width = std::min(most, std::max(natural, 200));
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    // QRect::bottom() is the last row inside, hence the + 1: in a list 600 high from 0, a message
    // 34 high starts at 550 and leaves 16 rows below.
    return {area.left() + (area.width() - width) / 2, area.bottom() - margin - height + 1, width,
            height};
}

void LibraryMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(smoothRoundedRect(QRectF(rect()), cornerRadius), fillOf(m_kind));
}

} // namespace quorvel
