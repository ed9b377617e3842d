/*
 * Draws a push button whose look follows two flags, ready and generating, and spins an activity
 * indicator while it generates. setState() stores the flags, and each paint works out fill, label
 * and layout from them again. A timer moves the phase that picks the brightest spoke. All geometry
 * starts from the body, which is the widget less the margins its shadow needs.
 */
#include "ui/composer/CreateButton.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <QTimer>
#include <cmath>

namespace quorvel {

namespace {

const Shadow readyShadow{blackAt(0.08), 4, QPointF(0, 2)};
constexpr qreal spacing = 10;
constexpr int spokes = 12;
// The small indicator is 16 points across, drawn at 0.6 of that size in its frame.
constexpr qreal indicatorScale = 0.6;
// Integer division gives 83 ms a tick, so a full turn takes 996 ms.
constexpr int spinMilliseconds = 1000 / spokes;

TextStyle labelStyle(const QColor& colour) {
    return {12, QFont::DemiBold, colour};
}

} // namespace

CreateButton::CreateButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_spin(new QTimer(this)) {
    // Tab only (Space presses it then); a click leaves the keyboard focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(label());
    m_spin->setInterval(spinMilliseconds);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % spokes;
        // Only the glyph changes between ticks; the extra pixel takes in its antialiased edges.
        update(glyphRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    });
}

void CreateButton::setState(bool ready, bool generating) {
    if (ready == m_ready && generating == m_generating)
        return;
    // Both flags must be stored first, since label() and refreshSpinning() read them.
    m_ready = ready;
    m_generating = generating;
    setText(label()); // what screen readers say
    refreshSpinning();
    update();
}

QColor CreateButton::fill() const {
    if (m_generating)
        return grey(0.25);
    return m_ready ? ink() : grey(0.88);
}

QColor CreateButton::labelColour() const {
    return m_generating || m_ready ? QColor(Qt::white) : grey(0.55);
}

QString CreateButton::label() const {
    return m_generating ? generatingLabel() : idleLabel();
}

QMargins CreateButton::overhang() {
    return shadowReach(readyShadow);
}

QRectF CreateButton::bodyRect() const {
    return QRectF(rect().marginsRemoved(overhang()));
}

QRectF CreateButton::glyphRect() const {
    const QRectF body = bodyRect();
    const qreal labelWidth = labelStyle(labelColour()).measure(label()).width();
    // Centres glyph, gap and label as one row: a label 44 wide makes 16 + 10 + 44 = 70, so the
    // glyph starts 35 left of the middle.
    const qreal left = body.center().x() - (glyphSize + spacing + labelWidth) / 2;
    return {left, body.center().y() - glyphSize / 2, glyphSize, glyphSize};
}

QRectF CreateButton::labelRect() const {
    const QRectF body = bodyRect();
    const qreal left = glyphRect().right() + spacing;
    const qreal width = labelStyle(labelColour()).measure(label()).width();
    return {left, body.top(), width, body.height()};
}

QSize CreateButton::sizeHint() const {
    return QSize(408, bodyHeight).grownBy(overhang());
}

QSize CreateButton::minimumSizeHint() const {
    // Measures the generating label whichever one is showing, so the minimum does not shift with
    // the state.
    const qreal labelWidth = labelStyle(labelColour()).measure(generatingLabel()).width();
    return QSize(static_cast<int>(std::ceil(glyphSize + spacing + labelWidth + 2 * spacing)),
                 bodyHeight)
        .grownBy(overhang());
}

void CreateButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    if (hasShadow())
        ShadowCache::shared().drawShadow(painter, body, cornerRadius, readyShadow);
    // The shadow lies outside the body, so it comes before the clip; the focus ring waits for
    // restore().
    painter.save();
    painter.setClipPath(smoothRoundedRect(body, cornerRadius));
    painter.fillRect(body, fill());
    const QRectF glyph = glyphRect();
    if (m_generating)
        drawActivityIndicator(painter, glyph);
    else
        icons::drawIcon(painter, icons::boltFill(), icons::symbolRect(glyph.center(), 12),
                        Qt::white);
    labelStyle(labelColour()).draw(painter, labelRect(), label(), Qt::AlignLeft | Qt::AlignVCenter);
    painter.restore();
    if (hasFocus())
        drawFocusRing(painter, body, cornerRadius);
}

void CreateButton::drawActivityIndicator(QPainter& painter, const QRectF& frame) const {
    // Twelve spokes around the centre, the newest opaque and the others fading behind it.
    const qreal radius = glyphSize * indicatorScale / 2;
    const qreal width = radius * 0.28;
    painter.save();
    painter.translate(frame.center());
    for (int i = 0; i < spokes; ++i) {
        // Age counts back from the phase, and adding 12 keeps the remainder from going negative.
        // With phase 2, spoke 5 has age (2 - 5 + 12) % 12 = 9 and alpha 1 - 0.75 * 9 / 11, about
        // 0.39.
        const int age = (m_phase - i + spokes) % spokes;
        QColor colour(Qt::white);
        colour.setAlphaF(static_cast<float>(1.0 - 0.75 * age / (spokes - 1)));
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / spokes;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // Stops half a pen width short, so that the round cap ends at the radius.
        painter.drawLine(direction * radius * 0.45, direction * (radius - width / 2));
    }
    painter.restore();
}

bool CreateButton::hitButton(const QPoint& pos) const {
    // A press on the shadow margins does not count as a click.
    return bodyRect().contains(pos);
}

void CreateButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    refreshSpinning();
}

void CreateButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    refreshSpinning();
}

void CreateButton::refreshSpinning() {
    // Runs on changes of state and visibility, so a hidden button gets no ticks. The phase is
    // kept, so the spokes resume where they stopped.
    if (m_generating && isVisible())
        m_spin->start();
    else
        m_spin->stop();
}

} // namespace quorvel
