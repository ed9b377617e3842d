/*
 * Shows a symbol beside a wrapped message and works out how tall the two need to be. Counting
 * lines, measuring the height and painting each build their own QTextLayout from the same text,
 * font and textWidth(), so they agree as long as the width is the same. Nothing is cached between
 * them, and setText() is where the message changes.
 */
#include "ui/signin/ErrorLine.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(ErrorLine, accessibility::AlertAccessible)

namespace {

const TextStyle messageStyle{11, QFont::Normal, rgb(0.65, 0.3, 0.3)};
constexpr qreal symbolSize = 11;
constexpr qreal cornerRadius = 6;

// Lays `text` out in lines no wider than `width`; the lines start at y = 0.
void layOut(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first: the line is filled with text by this call, and its height is
        // known only after that.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

ErrorLine::ErrorLine(QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag in the policy, layouts would not ask for heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ErrorLine::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // A new message may wrap into a different number of lines, so the parent layout has to ask for
    // the height again; update() alone would repaint at the old size.
    updateGeometry();
    update();
}

qreal ErrorLine::iconSide() const {
    return icons::symbolRect(QPointF(), symbolSize).width();
}

qreal ErrorLine::textWidth(int width) const {
    // At a width of 360 the text gets 360 - 20 - 6 = 334 less the symbol's width. The lower limit
    // of 1 keeps the line width positive in a very narrow widget.
    return std::max<qreal>(1, width - 2 * padding - iconSide() - spacing);
}

int ErrorLine::lineCount() const {
    QTextLayout layout(m_text, messageStyle.font());
    layOut(layout, textWidth(width()));
    return layout.lineCount();
}

int ErrorLine::heightForWidth(int width) const {
    QTextLayout layout(m_text, messageStyle.font());
    layOut(layout, textWidth(width));
    const qreal text = layout.boundingRect().height();
    // Rounded up so that a fractional height is not cut off: a text 26.4 high, if taller than the
    // symbol, gives 46.4 and so 47.
    return static_cast<int>(std::ceil(std::max(text, iconSide()) + 2 * padding));
}

QSize ErrorLine::sizeHint() const {
    return {360, heightForWidth(360)};
}

QSize ErrorLine::minimumSizeHint() const {
    return {120, heightForWidth(120)};
}

void ErrorLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(smoothRoundedRect(box, cornerRadius), rgb(1.0, 0.95, 0.95));

    QTextLayout layout(m_text, messageStyle.font());
    layOut(layout, textWidth(width()));
    const qreal textHeight = layout.boundingRect().height();
    const qreal contentHeight = std::max(textHeight, iconSide());
    // The row centres its two items on each other, and the row in the padded box.
    const qreal top = box.top() + (box.height() - contentHeight) / 2;
    // Both items hang on this line. In a box 60 high, a text 40 high gives top 10 and middle 30,
    // and the text starts at 30 - 20 = 10.
    const qreal middle = top + contentHeight / 2;
    icons::drawIcon(painter, icons::exclamationmarkCircleFill(),
                    icons::symbolRect(QPointF(padding + iconSide() / 2, middle), symbolSize),
                    rgb(0.8, 0.3, 0.3));
    painter.setPen(messageStyle.colour);
    layout.draw(&painter, QPointF(padding + iconSide() + spacing, middle - textHeight / 2));
}

} // namespace quorvel
