#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace quorvel {

// The mark of the control that holds the keyboard focus: a 2-point blue ring just inside a
// control's outline, with a thin white line inside it so that it stands out on dark and on
// light fills alike. Controls take the focus only from the keyboard (Tab), so the ring shows
// only for people who steer with keys; the pointer never puts it up.
QColor focusRingColour();
void drawFocusRing(QPainter& painter, const QRectF& body, qreal cornerRadius);

} // namespace quorvel
