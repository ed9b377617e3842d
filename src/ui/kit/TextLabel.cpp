/*
 * Shows one line of text in a widget sized to it. The size hint and the painting go through the
 * same TextStyle, so the room asked for matches what is drawn.
 */
#include "ui/kit/TextLabel.h"

#include <QPainter>
#include <cmath>

namespace quorvel {

TextLabel::TextLabel(const QString& text, const TextStyle& style, Qt::Alignment alignment,
                     QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(style)
    , m_alignment(alignment) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize TextLabel::sizeHint() const {
    const QSizeF size = m_style.measure(m_text);
    return QSize(static_cast<int>(std::ceil(size.width())),
                 static_cast<int>(std::ceil(size.height())))
        .grownBy(contentsMargins());
}

QSize TextLabel::minimumSizeHint() const {
    return sizeHint();
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_style.draw(painter, QRectF(contentsRect()), m_text, m_alignment);
}

} // namespace quorvel
