/*
 * Draws a horizontal tempo slider and turns pointer, key and screen reader input into values
 * between two bounds. The pointer goes through dragTo() and valueAt(), keys and screen readers
 * through stepTo(); both paths store the result with setValue() and then call the owner's
 * callback. setValue() itself leaves the callback alone, so an owner may write a value back from
 * inside it without a loop. Painting, the hit test and the value under the pointer all start from
 * bodyRect(), so they agree on where the track lies.
 */
#include "ui/composer/CustomBPMSlider.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const Shadow thumbShadow{blackAt(0.15), 2, QPointF(0, 1)};
constexpr qreal ringWidth = 1.5;

// The slider as screen readers see it: a slider whose value they read ("128 BPM"), set and
// step by 1 (Increase, Decrease) like the arrow keys do.
class SliderAccessible : public accessibility::SteppedValueAccessible {
public:
    explicit SliderAccessible(CustomBPMSlider* slider)
        : SteppedValueAccessible(slider, QAccessible::Slider) {}

    CustomBPMSlider* slider() const { return static_cast<CustomBPMSlider*>(widget()); }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return QString::number(slider()->value()) + QStringLiteral(" BPM");
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override { slider()->stepTo(value.toDouble()); }
    QVariant maximumValue() const override { return slider()->upperBound(); }
    QVariant minimumValue() const override { return slider()->lowerBound(); }
    QVariant minimumStepSize() const override { return 1.0; }
    void stepBy(int steps) override { slider()->stepTo(slider()->value() + steps); }
};

} // namespace

QUORVEL_ACCESSIBLE_INTERFACE(CustomBPMSlider, SliderAccessible)

CustomBPMSlider::CustomBPMSlider(double value, double lowerBound, double upperBound,
                                 std::function<void()> onValueChanged, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_lower(lowerBound)
    , m_upper(upperBound)
    , m_onValueChanged(std::move(onValueChanged)) {
    // Tab only: a press on the thumb leaves the keyboard focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Tempo"));
    setAccessibleDescription(QString::number(m_value) + QStringLiteral(" BPM"));
}

void CustomBPMSlider::setValue(double value) {
    // Ending here on an equal value stops a loop when valueChanged is wired back to setValue(),
    // and saves a repaint and an announcement.
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(QString::number(m_value) + QStringLiteral(" BPM"));
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, m_value);
        QAccessible::updateAccessibility(&changed);
    }
    emit valueChanged(m_value);
}

// m_value stays as it is even when it falls outside the new bounds; fraction() then pins the thumb
// to the nearer end.
void CustomBPMSlider::setRange(double lowerBound, double upperBound) {
    m_lower = lowerBound;
    m_upper = upperBound;
    update();
}

// Maps a position to a share of the track and that share to the range: x 50 on a track 200 wide
// with bounds 60 and 200 gives 0.25, so 60 + 140 * 0.25 = 95. A position beyond either end counts
// as that end, which a drag that leaves the track relies on.
double CustomBPMSlider::valueAt(double x, double width, double lowerBound, double upperBound) {
    double share = x / width;
    // Also catches a track of no width, where the share is not a number.
    if (!(share >= 0))
        share = 0;
    share = std::min(share, 1.0);
    return std::round(lowerBound + (upperBound - lowerBound) * share);
}

QMargins CustomBPMSlider::overhang() {
    // With the value at a bound, the thumb's centre sits on the track's end, so half of it, 8
    // points, stands outside. Above and below only the shadow needs room, since the body is as
    // high as the thumb.
    const int half = static_cast<int>(std::ceil(thumbSize / 2));
    const QMargins shadow = shadowReach(thumbShadow);
    return {half + shadow.left(), shadow.top(), half + shadow.right(), shadow.bottom()};
}

QRectF CustomBPMSlider::bodyRect() const {
    return QRectF(rect().marginsRemoved(overhang()));
}

double CustomBPMSlider::fraction() const {
    const double span = m_upper - m_lower;
    // Written as a negation so that a bound that is not a number is caught along with an empty or
    // reversed range.
    if (!(span > 0))
        return 0;
    return std::clamp((m_value - m_lower) / span, 0.0, 1.0);
}

QRectF CustomBPMSlider::thumbRect() const {
    const QRectF body = bodyRect();
    const qreal centreX = body.left() + body.width() * fraction();
    return {centreX - thumbSize / 2, body.center().y() - thumbSize / 2, thumbSize, thumbSize};
}

QSize CustomBPMSlider::sizeHint() const {
    return QSize(280, bodyHeight).grownBy(overhang());
}

QSize CustomBPMSlider::minimumSizeHint() const {
    return QSize(static_cast<int>(thumbSize), bodyHeight).grownBy(overhang());
}

void CustomBPMSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    const QRectF track(body.left(), body.center().y() - trackHeight / 2, body.width(), trackHeight);
    painter.fillPath(smoothRoundedRect(track, 2), Qt::white);
    const QRectF filled(track.left(), track.top(), body.width() * fraction(), trackHeight);
    if (filled.width() > 0)
        painter.fillPath(smoothRoundedRect(filled, 2), ink());

    const QRectF thumb = thumbRect();
    ShadowCache::shared().drawShadow(painter, thumb, -1, thumbShadow);
    painter.setBrush(ink());
    painter.setPen(QPen(Qt::white, ringWidth));
    painter.drawEllipse(thumb);
    if (hasFocus()) {
        // The focus ring takes the place of the thumb's white edge, inside the thumb, so it
        // needs no room beyond the slider's own.
        painter.setBrush(Qt::NoBrush);
        // A 3-point pen centred 1.5 points inside the thumb puts the ring's outer edge exactly on
        // the thumb's outline.
        painter.setPen(QPen(focusRingColour(), 3));
        painter.drawEllipse(thumb.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void CustomBPMSlider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        stepTo(m_value - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        stepTo(m_value + 1);
        break;
    case Qt::Key_PageUp:
        stepTo(m_value + 10);
        break;
    case Qt::Key_PageDown:
        stepTo(m_value - 10);
        break;
    case Qt::Key_Home:
        stepTo(m_lower);
        break;
    case Qt::Key_End:
        stepTo(m_upper);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Handled keys are accepted even when the value is already at its end, so they do not travel
    // on to the parent.
    event->accept();
}

void CustomBPMSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void CustomBPMSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void CustomBPMSlider::stepTo(double value) {
    // std::clamp needs ordered bounds; with a reversed range a step does nothing.
    if (!(m_upper >= m_lower))
        return;
    // Rounding comes before clamping, so a fractional bound can still be reached: with an upper
    // bound of 180.5, End rounds to 181 and is clamped back to 180.5.
    const double clamped = std::clamp(std::round(value), m_lower, m_upper);
    if (clamped == m_value)
        return;
    setValue(clamped);
    if (m_onValueChanged)
        m_onValueChanged();
}

void CustomBPMSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRectF thumb = thumbRect();
    const QPointF offset = event->position() - thumb.center();
    // The pen straddles the outline, so half of the white edge lies outside the thumb: the reach
    // is 8 + 0.75 = 8.75. Squares are compared, so an offset of (6, 6) gives 72 against 76.56 and
    // hits, while (7, 6) gives 85 and misses.
    const qreal reach = thumbSize / 2 + ringWidth / 2;
    if (QPointF::dotProduct(offset, offset) > reach * reach) {
        event->ignore();
        return;
    }
    m_dragging = true;
    dragTo(event->position().x());
}

void CustomBPMSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    dragTo(event->position().x());
}

void CustomBPMSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = false;
}

void CustomBPMSlider::dragTo(qreal widgetX) {
    const QRectF body = bodyRect();
    // valueAt() counts from the track's start, so the body's left edge is taken off the widget's
    // coordinate first.
    setValue(valueAt(widgetX - body.left(), body.width(), m_lower, m_upper));
    if (m_onValueChanged)
        m_onValueChanged();
}

} // namespace quorvel
