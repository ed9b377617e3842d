/*
 * Paints one part's row (a disc with a symbol, the name and a check box) and runs an action when
 * it is clicked. A click does not select the row by itself: the owner answers through
 * setSelected(), which keeps m_selected, used for painting, equal to the button's checked state,
 * used by screen readers. The pieces of the row are placed from bodyRect(), the widget less the
 * room for its shadow.
 */
#include "ui/composer/StemSelectionButton.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(StemSelectionButton, accessibility::ToggleButtonAccessible)

namespace {

constexpr qreal sidePadding = 12;
constexpr qreal spacing = 12;

// Colour is the sole difference between the shadows of the two states, so overhang() holds for
// both and the row keeps its size when it is selected.
Shadow rowShadow(const QColor& colour) {
    return {colour, 3.5, QPointF(0, 1)};
}

} // namespace

StemSelectionButton::StemSelectionButton(StemType stem, bool isSelected,
                                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_stem(stem)
    , m_selected(isSelected)
    , m_action(std::move(action)) {
    setText(stem.label());
    // Checkable for screen readers, which say whether the part is chosen; the owner alone
    // decides that (nextCheckState leaves it).
    setCheckable(true);
    setChecked(isSelected);
    // Tab only (Space toggles then); a click leaves the keyboard focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void StemSelectionButton::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    // setChecked() emits toggled but not clicked, so a change from the owner does not run the
    // action again.
    setChecked(selected);
    update();
}

// The base class would flip a checkable button on each click, and the checked state would then
// differ from m_selected until the owner answered.
void StemSelectionButton::nextCheckState() {
}

QString StemSelectionButton::symbolName(StemType stem) {
    switch (stem) {
    case StemType::vocals:
        return QStringLiteral("mic.fill");
    case StemType::drums:
        return QStringLiteral("circle.grid.2x2.fill");
    case StemType::bass:
        return QStringLiteral("waveform");
    // Both leave the switch for the note symbol below it.
    case StemType::other:
    case StemType::mix:
        break;
    }
    return QStringLiteral("music.note");
}

QMargins StemSelectionButton::overhang() {
    return shadowReach(rowShadow(Qt::black));
}

QRectF StemSelectionButton::bodyRect() const {
    return QRectF(rect().marginsRemoved(overhang()));
}

QRectF StemSelectionButton::discRect() const {
    const QRectF body = bodyRect();
    return {body.left() + sidePadding, body.center().y() - discSize / 2, discSize, discSize};
}

QRectF StemSelectionButton::checkBoxRect() const {
    const QRectF body = bodyRect();
    return {body.right() - sidePadding - checkBoxSize, body.center().y() - checkBoxSize / 2,
            checkBoxSize, checkBoxSize};
}

QSize StemSelectionButton::sizeHint() const {
    return QSize(320, bodyHeight).grownBy(overhang());
}

QSize StemSelectionButton::minimumSizeHint() const {
    // Padding, disc, gaps and check box alone: 48 points plus the two sizes, which leaves the name
    // no width.
    const int least = static_cast<int>(2 * sidePadding + discSize + 2 * spacing + checkBoxSize);
    return QSize(least, bodyHeight).grownBy(overhang());
}

void StemSelectionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    const bool on = m_selected;

    ShadowCache::shared().drawShadow(painter, body, cornerRadius,
                                     rowShadow(blackAt(on ? 0.06 : 0.03)));
    painter.fillPath(smoothRoundedRect(body, cornerRadius), on ? grey(0.97) : QColor(Qt::white));
    const qreal borderWidth = on ? 1.5 : 1.0;
    painter.strokePath(smoothRoundedBorder(body, cornerRadius, borderWidth),
                       QPen(on ? ink() : grey(0.9), borderWidth));

    const QRectF disc = discRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? ink() : grey(0.96));
    painter.drawEllipse(disc);
    icons::drawIcon(painter, icons::named(symbolName(m_stem)), icons::symbolRect(disc.center(), 11),
                    on ? QColor(Qt::white) : grey(0.35));

    const QRectF box = checkBoxRect();
    const qreal nameLeft = disc.right() + spacing;
    // The name gets what lies between the disc and the check box, less a gap of 12 on either side.
    const QRectF nameRect(nameLeft, body.top(), box.left() - spacing - nameLeft, body.height());
    const TextStyle name{12, QFont::Medium, on ? ink() : grey(0.35)};
    name.draw(painter, nameRect, text(), Qt::AlignLeft | Qt::AlignVCenter);

    if (on) {
        painter.fillPath(smoothRoundedRect(box, checkBoxRadius), ink());
        icons::drawIcon(painter, icons::checkmark(), icons::symbolRect(box.center(), 10),
                        Qt::white);
    } else {
        painter.strokePath(smoothRoundedBorder(box, checkBoxRadius, 1.5), QPen(grey(0.75), 1.5));
    }
    // Drawn last, so that the row's fill and border do not cover the ring.
    if (hasFocus())
        drawFocusRing(painter, body, cornerRadius);
}

bool StemSelectionButton::hitButton(const QPoint& pos) const {
    // The base class asks this for each press, so the shadow's margin around the row does not
    // count as the button.
    return bodyRect().contains(pos);
}

} // namespace quorvel
