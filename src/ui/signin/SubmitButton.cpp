/*
 * Draws the submit button and turns two flags, sign-up and loading, into its caption, accessible
 * name and leading item. The setters store a flag, renew the accessible name from caption() and
 * ask for a repaint; paintEvent() then reads the flags afresh. While loading, a looping animation
 * steps m_phase, which drawIndicator() turns into the opacity of the spokes.
 */
#include "ui/signin/SubmitButton.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace quorvel {

namespace {

constexpr qreal captionSize = 13;
constexpr qreal symbolSize = 11;
constexpr qreal itemSpacing = 10;
// The small indicator is 16 points across; the button shows it at 0.6 of that.
constexpr qreal indicatorSide = 16 * 0.6;
constexpr int spokes = 8;
constexpr int turnMilliseconds = 800;

TextStyle captionStyle(const QColor& colour) {
    return {captionSize, QFont::DemiBold, colour};
}

} // namespace

SubmitButton::SubmitButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_spin(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only Tab moves the focus here, so a click on the button leaves it in the field being typed
    // in.
    setFocusPolicy(Qt::TabFocus);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(turnMilliseconds);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The spokes step rather than glide, as such indicators do.
        const qreal phase = std::floor(value.toReal() * spokes) / spokes;
        // One step lasts 800 / 8 = 100 ms, and the animation reports values more often than that;
        // only a new step repaints.
        if (phase != m_phase) {
            m_phase = phase;
            update();
        }
    });
    setAccessibleName(caption());
}

void SubmitButton::setSignUp(bool signUp) {
    m_signUp = signUp;
    setAccessibleName(caption());
    update();
}

void SubmitButton::setLoading(bool loading) {
    m_loading = loading;
    // SignInView calls this on each refresh, also while the user types. start() does nothing on a
    // running animation, so repeated calls do not throw the turn back to its beginning.
    if (loading)
        m_spin->start();
    else
        m_spin->stop();
    setAccessibleName(caption());
    update();
}

QString SubmitButton::caption() const {
    if (m_signUp)
        return m_loading ? QStringLiteral("Creating...") : QStringLiteral("Create Account");
    return m_loading ? QStringLiteral("Signing In...") : QStringLiteral("Sign In");
}

QSize SubmitButton::sizeHint() const {
    // Here height is the class's constant 44, which hides QWidget::height().
    return {360, height};
}

QSize SubmitButton::minimumSizeHint() const {
    return {120, height};
}

void SubmitButton::drawIndicator(QPainter& painter, const QPointF& centre) const {
    painter.save();
    painter.translate(centre);
    const qreal outer = indicatorSide / 2;
    QPen pen(Qt::white, indicatorSide * 0.12, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is opaque, the ones behind it fade out.
        const int age = (i - static_cast<int>(m_phase * spokes) + spokes) % spokes;
        // Age 0 gives opacity 1 and age 7 gives 1 - 0.8 * 7 / 8 = 0.3. At the end of a turn the
        // phase can be 1, which the remainder above treats like 0.
        QColor colour = Qt::white;
        colour.setAlphaF(static_cast<float>(1.0 - 0.8 * age / spokes));
        pen.setColor(colour);
        painter.setPen(pen);
        const qreal angle = -2 * M_PI * i / spokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(direction * outer * 0.5, direction * outer);
    }
    painter.restore();
}

void SubmitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF box(rect());
    // The opacity stays set for the rest of the painting, so the content dims with the fill.
    if (enabled && isDown())
        painter.setOpacity(0.85);
    painter.fillPath(smoothRoundedRect(box, cornerRadius), enabled ? ink() : grey(0.92));
    if (hasFocus()) {
        painter.strokePath(smoothRoundedBorder(box.adjusted(2, 2, -2, -2), cornerRadius - 2, 1.5),
                           QPen(enabled ? grey(1, 0.6) : grey(0.6, 0.6), 1.5));
    }

    const QColor content = enabled ? QColor(Qt::white) : grey(0.6);
    const TextStyle style = captionStyle(content);
    const QString text = caption();
    const qreal leading = m_loading ? indicatorSide : icons::symbolRect({}, symbolSize).width();
    const qreal textWidth = style.measure(text).width();
    // Item, gap and caption are centred as one row, so its start moves with the caption's width
    // and the kind of leading item. The 2 extra points in the caption's rectangle are not counted.
    const qreal rowWidth = leading + itemSpacing + textWidth;
    const qreal left = box.center().x() - rowWidth / 2;
    const QPointF leadingCentre(left + leading / 2, box.center().y());
    if (m_loading) {
        drawIndicator(painter, leadingCentre);
    } else {
        icons::drawIcon(painter, m_signUp ? icons::personBadgePlus() : icons::arrowRight(),
                        icons::symbolRect(leadingCentre, symbolSize), content);
    }
    style.draw(painter,
               QRectF(left + leading + itemSpacing, box.top(), textWidth + 2, box.height()), text);
}

} // namespace quorvel
