/*
 * Fills the card's rounded background at a fixed width, leaving the height to its layout or owner.
 */
#include "ui/signin/SignInCard.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"

#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

const Shadow SignInCard::shadow{blackAt(0.06), 20, QPointF(0, 6)};

SignInCard::SignInCard(QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(cardWidth);
}

void SignInCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(smoothRoundedRect(QRectF(rect()), cornerRadius), rgb(0.99, 0.99, 0.98));
}

void SignInCard::mousePressEvent(QMouseEvent* event) {
    // QWidget's own handler ignores the press, which would pass it on to the parent widget.
    event->accept();
}

} // namespace quorvel
