/*
 * Turns a style into a font, a measured size or a drawn line. Measuring and drawing both start
 * from font(), so the letter spacing counts in the width as well.
 */
#include "ui/kit/TextStyle.h"

#include "ui/kit/Typography.h"

#include <QFontMetricsF>

namespace quorvel {

QFont TextStyle::font() const {
    QFont result = openRunde(size, weight);
    if (tracking != 0)
        result.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return result;
}

QSizeF TextStyle::measure(const QString& text) const {
    const QFontMetricsF metrics(font());
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void TextStyle::draw(QPainter& painter, const QRectF& rect, const QString& text,
                     Qt::Alignment alignment) const {
    // Gives the caller back its own font and pen afterwards.
    painter.save();
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), text);
    painter.restore();
}

} // namespace quorvel
