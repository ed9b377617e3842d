/*
 * Draws a capsule button from its text, its checked or pressed state, hover, focus and an optional
 * chevron. Clicks, keys and checking are left to QAbstractButton. sizeHint and paintEvent measure
 * the same text with the same style and constants, and have to change together or the label and
 * chevron no longer fit the capsule.
 */
#include "ui/library/FilterChip.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <cmath>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(FilterChip, accessibility::ToggleButtonAccessible)

namespace {

const TextStyle& chipStyle() {
    static const TextStyle style{10, QFont::Medium, grey(0.35)};
    return style;
}

constexpr qreal chevronSize = 7;
constexpr qreal chevronGap = 4;

} // namespace

FilterChip::FilterChip(const QString& text, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
}

// The chevron widens the size hint, so the layout has to be told as well as the chip repainted.
void FilterChip::setShowsChevron(bool shows) {
    m_chevron = shows;
    updateGeometry();
    update();
}

QSize FilterChip::sizeHint() const {
    const QSizeF label = chipStyle().measure(text());
    // A label 30.2 wide with a chevron gives 31 + 20 + 11 = 62.
    const qreal width =
        std::ceil(label.width()) + 2 * paddingX + (m_chevron ? chevronGap + chevronSize : 0);
    return {static_cast<int>(std::ceil(width)),
            static_cast<int>(std::ceil(label.height() + 2 * paddingY))};
}

QSize FilterChip::minimumSizeHint() const {
    return sizeHint();
}

void FilterChip::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FilterChip::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A pressed chip looks like a checked one, so a chip that can't be checked still answers the
    // press.
    const bool on = isChecked() || isDown();
    QColor fill = on ? ink() : grey(m_hovered ? 0.92 : 0.955);
    painter.fillPath(capsule(box), fill);
    if (hasFocus())
        drawFocusRing(painter, box, box.height() / 2);
    // A copy, since chipStyle is shared and only the colour changes here.
    TextStyle style = chipStyle();
    style.colour = on ? QColor(Qt::white) : grey(0.35);
    const qreal labelWidth = std::ceil(style.measure(text()).width());
    // The box starts at 1, so the text starts paddingX from the widget's edge. In a chip 62 wide
    // the label runs from 10 to 41 and the chevron from 45 to 52, which leaves 10 on the right.
    const QRectF label(box.left() + paddingX - 1, box.top(), labelWidth, box.height());
    style.draw(painter, label, text(), Qt::AlignLeft | Qt::AlignVCenter);
    if (m_chevron) {
        const QRectF chevron(label.right() + chevronGap, box.center().y() - chevronSize / 2,
                             chevronSize, chevronSize);
        icons::drawIcon(painter, icons::chevronDown(), chevron, style.colour);
    }
}

} // namespace quorvel
