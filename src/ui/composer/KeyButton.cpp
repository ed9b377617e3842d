/*
 * Draws one key as a toggle tile and passes clicks to the owner's callback. A click leaves the
 * selection alone; it changes only through setSelected, which keeps the painted state and the
 * checked state equal. The widget is larger than its tile by the shadow's margin, so painting, hit
 * testing and hovering all go by the tile's rectangle.
 */
#include "ui/composer/KeyButton.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(KeyButton, accessibility::ToggleButtonAccessible)

namespace {

Shadow tileShadow(const QColor& colour) {
    return {colour, 2, QPointF(0, 1)};
}

} // namespace

KeyButton::KeyButton(MusicalKey key, bool isSelected, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_key(key)
    , m_selected(isSelected)
    , m_action(std::move(action)) {
    setText(key.rawValue());
    // Checkable for screen readers, which say whether the key is chosen; the owner alone
    // decides that (nextCheckState leaves it).
    setCheckable(true);
    setChecked(isSelected);
    setAccessibleName(QStringLiteral("Key ") + key.rawValue());
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves arrive only while a mouse button is down, and crossing from the
    // shadow margin onto the tile would go unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void KeyButton::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    setChecked(selected);
    update();
}

// Left empty because the base class would flip the checked state on a click: a selected key would
// then read as unchecked while m_selected stayed true.
void KeyButton::nextCheckState() {
}

QMargins KeyButton::overhang() {
    // The margin is the same for each state, since the states differ only in the shadow's colour;
    // the black here is just a colour to fill in.
    return shadowReach(tileShadow(Qt::black));
}

QRectF KeyButton::bodyRect() const {
    return QRectF(rect().marginsRemoved(overhang()));
}

QSize KeyButton::sizeHint() const {
    return QSize(36, bodyHeight).grownBy(overhang());
}

QSize KeyButton::minimumSizeHint() const {
    return QSize(10, bodyHeight).grownBy(overhang());
}

void KeyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();

    // Selection wins over hovering, so a selected tile looks the same under the pointer.
    const QColor fill = m_selected ? ink() : (m_hovered ? grey(0.92) : Qt::white);
    const QColor shadow = blackAt(m_selected ? 0.1 : 0.03);
    ShadowCache::shared().drawShadow(painter, body, cornerRadius, tileShadow(shadow));
    painter.fillPath(smoothRoundedRect(body, cornerRadius), fill);
    if (!m_selected)
        painter.strokePath(smoothRoundedBorder(body, cornerRadius, 1), QPen(grey(0.88), 1));

    const TextStyle label{9, QFont::Medium, m_selected ? QColor(Qt::white) : grey(0.25)};
    label.draw(painter, body, text(), Qt::AlignCenter);
    if (hasFocus())
        drawFocusRing(painter, body, cornerRadius);
}

void KeyButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // The focus ring is drawn in paintEvent, so gaining or losing the focus needs a repaint.
    update();
}

void KeyButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

bool KeyButton::hitButton(const QPoint& pos) const {
    return bodyRect().contains(pos);
}

void KeyButton::enterEvent(QEnterEvent* event) {
    // The pointer can enter the widget over the shadow margin, which does not count as hovering;
    // later moves settle it.
    setHovered(bodyRect().contains(event->position()));
    QAbstractButton::enterEvent(event);
}

void KeyButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void KeyButton::mouseMoveEvent(QMouseEvent* event) {
    setHovered(bodyRect().contains(event->position()));
    QAbstractButton::mouseMoveEvent(event);
}

void KeyButton::setHovered(bool hovered) {
    // Runs for each pointer move, so the repaint and the signal are kept to real changes.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
    emit hoveredChanged(hovered);
}

} // namespace quorvel
