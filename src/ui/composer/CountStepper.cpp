/*
 * Draws and drives a control that walks along a fixed list of numbers. The state is an index into
 * that list, so the value shown and reported is always read back from the list. Clicks, keys and
 * screen readers all end in `step`, which clamps the index and emits `valueChosen`, while
 * `setValue` moves the index silently. An owner can thus feed its model's value back in without
 * starting a signal loop. Painting and mouse handling share the same button rectangles, which are
 * computed from the right edge of the body.
 */
#include "ui/composer/CountStepper.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QAccessibleValueInterface>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace quorvel {

namespace {

constexpr qreal sidePadding = 12;
constexpr qreal valueWidth = 26;

// The stepper as screen readers see it: a spin box with its value, set to the nearest allowed
// value, stepped one value up or down.
class StepperAccessible : public accessibility::SteppedValueAccessible {
public:
    explicit StepperAccessible(CountStepper* stepper)
        : SteppedValueAccessible(stepper, QAccessible::SpinBox) {}

    CountStepper* stepper() const { return static_cast<CountStepper*>(widget()); }

    // The value is spoken as the bare number, without the format's decoration: 4 rather than "×4".
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return QString::number(stepper()->value());
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = stepper()->name();
        return text;
    }
    QVariant currentValue() const override { return stepper()->value(); }
    // Goes through `choose`, not `setValue`, so that a value set by a screen reader reaches the
    // owner like a click.
    void setCurrentValue(const QVariant& value) override { stepper()->choose(value.toInt()); }
    // Last and first are the maximum and minimum only because the list is in increasing order.
    QVariant maximumValue() const override { return stepper()->values().last(); }
    QVariant minimumValue() const override { return stepper()->values().first(); }
    QVariant minimumStepSize() const override { return 1; }
    void stepBy(int steps) override { stepper()->step(steps); }
};

// `enabled` means that a step is left in this direction, not that the widget is enabled; without
// one the sign pales and hovering has no effect.
void paintSign(QPainter& painter, const QRectF& button, bool plus, bool enabled, bool hovered) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(hovered && enabled ? grey(0.9) : grey(0.95));
    painter.drawEllipse(button);
    QPen pen(enabled ? grey(0.25) : grey(0.75), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF centre = button.center();
    painter.drawLine(centre - QPointF(4, 0), centre + QPointF(4, 0));
    if (plus)
        painter.drawLine(centre - QPointF(0, 4), centre + QPointF(0, 4));
}

} // namespace

QUORVEL_ACCESSIBLE_INTERFACE(CountStepper, StepperAccessible)

CountStepper::CountStepper(const QString& name, QList<int> values, QString format, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_values(std::move(values))
    , m_format(std::move(format)) {
    // `step` clamps to 0..size - 1 and the accessible range reads the first and last values, so
    // both need at least one entry.
    Q_ASSERT(!m_values.isEmpty());
    // Tab only: a click steps the value but leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, moves would arrive only while a button is held, and the hover shade would
    // not follow the pointer.
    setMouseTracking(true);
    setAccessibleName(name);
}

// Keeps the last index whose value is not above `value`, which relies on increasing order. With 1,
// 2, 4: 3 gives index 1 (value 2), 9 gives index 2, and 0 matches nothing and stays at index 0.
int CountStepper::indexOf(int value) const {
    int index = 0;
    for (int i = 0; i < m_values.size(); ++i) {
        if (m_values.at(i) <= value)
            index = i;
    }
    return index;
}

void CountStepper::setValue(int value) {
    const int index = indexOf(value);
    if (index == m_index)
        return;
    m_index = index;
    update();
}

void CountStepper::step(int steps) {
    const int index = std::clamp(m_index + steps, 0, static_cast<int>(m_values.size()) - 1);
    if (index == m_index)
        return;
    m_index = index;
    update();
    emit valueChosen(value());
}

// Turned into a relative step so that clamping, repainting and the signal stay in one place;
// choosing the current value emits nothing.
void CountStepper::choose(int value) {
    step(indexOf(value) - m_index);
}

// In a body 200 wide and 36 high the button starts at x = 171, y = 7, so the gap of 7 is the same
// above, below and at the right.
QRectF CountStepper::plusRect() const {
    const QRectF body = bodyRect();
    return {body.right() - 7 - buttonSide, body.center().y() - buttonSide / 2, buttonSide,
            buttonSide};
}

QRectF CountStepper::minusRect() const {
    return plusRect().translated(-(buttonSide + valueWidth), 0);
}

QSize CountStepper::sizeHint() const {
    return {200, bodyHeight};
}

QSize CountStepper::minimumSizeHint() const {
    // The 8 covers the gap of 6 that painting leaves before the minus button, plus 2 to spare for
    // the cut to whole pixels. Without a name the width is 12 + 44 + 26 + 7 = 89.
    const qreal name =
        m_name.isEmpty() ? 0 : TextStyle{11, QFont::Medium}.measure(m_name).width() + 8;
    return {static_cast<int>(sidePadding + name + 2 * buttonSide + valueWidth + 7), bodyHeight};
}

void CountStepper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    painter.fillPath(smoothRoundedRect(body, cornerRadius), Qt::white);
    painter.strokePath(smoothRoundedBorder(body, cornerRadius, 1.0), QPen(grey(0.88), 1.0));
    const QRectF minus = minusRect();
    if (!m_name.isEmpty()) {
        TextStyle{11, QFont::Medium, grey(0.35)}.draw(
            painter,
            QRectF(body.left() + sidePadding, body.top(),
                   minus.left() - 6 - body.left() - sidePadding, body.height()),
            m_name);
    }
    paintSign(painter, minus, false, m_index > 0, m_hovered < 0);
    paintSign(painter, plusRect(), true, m_index + 1 < m_values.size(), m_hovered > 0);
    TextStyle{12, QFont::DemiBold, ink()}.draw(
        painter, QRectF(minus.right(), body.top(), valueWidth, body.height()), valueText(),
        Qt::AlignCenter);
    if (hasFocus())
        drawFocusRing(painter, body, cornerRadius);
}

void CountStepper::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    // The clickable area reaches 3 past each circle; the 26 between the buttons keeps the two
    // areas apart.
    if (minusRect().adjusted(-3, -3, 3, 3).contains(at))
        step(-1);
    else if (plusRect().adjusted(-3, -3, 3, 3).contains(at))
        step(1);
    // Accepted even between the buttons, so the press does not go on to the parent, which may act
    // on presses no control took.
    event->accept();
}

void CountStepper::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const int hovered = minusRect().contains(at) ? -1 : plusRect().contains(at) ? 1 : 0;
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void CountStepper::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    update();
}

void CountStepper::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No more moves arrive once the pointer is outside, so the hover is cleared here.
    m_hovered = 0;
    update();
}

void CountStepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Minus:
        step(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Plus:
        step(1);
        break;
    case Qt::Key_Home:
        // A step as long as the list passes the end from any position and is clamped: from index 2
        // of 3, 2 - 3 = -1 becomes 0.
        step(-static_cast<int>(m_values.size()));
        break;
    case Qt::Key_End:
        step(static_cast<int>(m_values.size()));
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace quorvel
