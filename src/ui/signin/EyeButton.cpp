/*
 * Paints one of two eye symbols, chosen by a flag that its owner sets; a click does not change the
 * flag here.
 */
#include "ui/signin/EyeButton.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"

#include <QPainter>

namespace quorvel {

EyeButton::EyeButton(QWidget* parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(side, side);
    // Called even for the default state, because the tool tip and accessible name are set only
    // there.
    setShowsPassword(false);
}

void EyeButton::setShowsPassword(bool shows) {
    m_showsPassword = shows;
    const QString action =
        shows ? QStringLiteral("Hide password") : QStringLiteral("Show password");
    setToolTip(action);
    setAccessibleName(action);
    update();
}

void EyeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    const QPainterPath glyph = m_showsPassword ? icons::eyeSlashFill() : icons::eyeFill();
    icons::drawIcon(painter, glyph, icons::symbolRect(QRectF(rect()).center(), 14), grey(0.4));
    if (hasFocus()) {
        // Undoes the opacity of a pressed button, so the focus ring keeps its full strength.
        painter.setOpacity(1);
        drawFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
    }
}

} // namespace quorvel
