/*
 * Paints a fixed-size text button by hand. sizeHint measures the label and adds the padding, and
 * paintEvent centres the same label in the whole widget, so both have to use the same labelStyle
 * and text() for the label to fit.
 */
#include "ui/composer/SignOutButton.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <cmath>

namespace quorvel {

namespace {

const TextStyle labelStyle{11, QFont::Medium, Qt::white};
constexpr qreal paddingX = 10;
constexpr qreal paddingY = 5;

} // namespace

SignOutButton::SignOutButton(QWidget* parent)
    : QAbstractButton(parent) {
    setText(QStringLiteral("Sign Out"));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SignOutButton::sizeHint() const {
    const QSizeF label = labelStyle.measure(text());
    // Rounded up so that a fractional size does not cut the label: 52.3 + 20 gives 73.
    return {static_cast<int>(std::ceil(label.width() + 2 * paddingX)),
            static_cast<int>(std::ceil(label.height() + 2 * paddingY))};
}

void SignOutButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(rect());
    painter.fillPath(smoothRoundedRect(body, cornerRadius), ink());
    labelStyle.draw(painter, body, text(), Qt::AlignCenter);
    if (hasFocus())
        drawFocusRing(painter, body, cornerRadius);
}

} // namespace quorvel
