/*
 * Lays out a message beside an icon and tells the layout how tall the box must be for a given
 * width. The same line breaking serves measuring and painting, so the height reported matches the
 * lines drawn. The message is the only state: rectangles and line breaks are worked out afresh
 * whenever they are asked for.
 */
#include "ui/composer/ErrorBox.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(ErrorBox, accessibility::AlertAccessible)

namespace {

// The message keeps the face's own letter spacing.
const TextStyle messageStyle{10, QFont::Normal, rgb(0.7, 0.3, 0.3), 0};
constexpr qreal iconPointSize = 10;
constexpr qreal spacing = 8;
constexpr qreal cornerRadius = 2;

// The message laid out in lines of `width`: broken between words, and inside a word (a long
// path or address) only when the word alone is wider than the line.
void layOut(QTextLayout& layout, qreal width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(messageStyle.font());
    const QFontMetricsF metrics(messageStyle.font());
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A box narrower than its paddings and icon gives a negative width here, so the line width
        // is kept at 1 or more.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, y));
        // Lines advance by the font height, the same step that textHeight multiplies by the line
        // count; the two must stay equal or the drawn block would not fit its measured height.
        y += metrics.height();
    }
    layout.endLayout();
}

qreal iconSide() {
    return icons::symbolRect(QPointF(), iconPointSize).width();
}

} // namespace

ErrorBox::ErrorBox(QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ErrorBox::setMessage(const QString& message) {
    if (message == m_message)
        return;
    m_message = message;
    setAccessibleName(message);
    // A new message may wrap to another number of lines, so the layout has to ask for the height
    // again; a repaint alone would keep the old size.
    updateGeometry();
    update();
}

void ErrorBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QAccessible::isActive()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

qreal ErrorBox::textLeft() {
    return padding + iconSide() + spacing;
}

qreal ErrorBox::textHeight(qreal width) const {
    QTextLayout layout(m_message);
    layOut(layout, width);
    // At least one line is counted, so the height stays above zero even if the layout yields no
    // line.
    const qreal lines = std::max(1, layout.lineCount());
    return lines * QFontMetricsF(messageStyle.font()).height();
}

int ErrorBox::heightForWidth(int width) const {
    // The taller of icon and text decides. Content 24.3 high gives 24.3 + 2 * 12 = 48.3, rounded
    // up to 49 so that the last line is not cut.
    const qreal content = std::max(iconSide(), textHeight(width - textLeft() - padding));
    return static_cast<int>(std::ceil(content + 2 * padding));
}

QSize ErrorBox::sizeHint() const {
    return {408, heightForWidth(408)};
}

QSize ErrorBox::minimumSizeHint() const {
    return {static_cast<int>(textLeft() + padding + 40), heightForWidth(408)};
}

QRectF ErrorBox::textRect() const {
    // This must subtract the same amounts as heightForWidth, or the text would wrap differently
    // from what was measured.
    const qreal width = this->width() - textLeft() - padding;
    const qreal height = textHeight(width);
    return {textLeft(), (this->height() - height) / 2, width, height};
}

QRectF ErrorBox::iconRect() const {
    const qreal side = iconSide();
    return {padding, (height() - side) / 2, side, side};
}

void ErrorBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(smoothRoundedRect(box, cornerRadius), rgb(0.98, 0.95, 0.95));
    painter.strokePath(smoothRoundedBorder(box, cornerRadius, 1), QPen(rgb(0.9, 0.7, 0.7), 1));
    icons::drawIcon(painter, icons::exclamationmarkCircleFill(), iconRect(), rgb(0.8, 0.3, 0.3));
    const QRectF text = textRect();
    QTextLayout layout(m_message);
    layOut(layout, text.width());
    painter.setPen(messageStyle.colour);
    layout.draw(&painter, text.topLeft());
}

} // namespace quorvel
