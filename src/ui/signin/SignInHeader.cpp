/*
 * Measures and paints a block of logo, title and tagline. sizeHint() and paintEvent() each add up
 * the same constants and measured text heights, so a change to a row or a gap has to be made in
 * both, or the text is cut off or leaves empty space. SignInView places the block by that hint.
 */
#include "ui/signin/SignInHeader.h"

#include "ui/kit/Palette.h"
#include "ui/kit/TextStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const TextStyle titleStyle{32, QFont::Bold, ink()};
const TextStyle taglineStyle{14, QFont::Normal, ink()};
const QString title = QStringLiteral("Quorvel");
const QString tagline = QStringLiteral("Create any sound.");
constexpr int logoSpacing = 20;
constexpr int textSpacing = 8;

} // namespace

SignInHeader::SignInHeader(QWidget* parent)
    : QWidget(parent)
    , m_logo(Logo::load()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SignInHeader::sizeHint() const {
    const QSizeF t = titleStyle.measure(title);
    const QSizeF g = taglineStyle.measure(tagline);
    // The widest of the three rows sets the width; rounding up and the 2 extra points keep
    // fractional text widths inside the widget.
    const qreal width = std::max({static_cast<qreal>(logoSide), t.width(), g.width()});
    const qreal height = logoSide + logoSpacing + t.height() + textSpacing + g.height();
    return {static_cast<int>(std::ceil(width)) + 2, static_cast<int>(std::ceil(height))};
}

void SignInHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal centre = width() / 2.0;
    m_logo.draw(painter, QRectF(centre - logoSide / 2.0, 0, logoSide, logoSide));
    const qreal titleHeight = titleStyle.measure(title).height();
    const qreal titleTop = logoSide + logoSpacing;
    titleStyle.draw(painter, QRectF(0, titleTop, width(), titleHeight), title, Qt::AlignCenter);
    const qreal taglineTop = titleTop + titleHeight + textSpacing;
    taglineStyle.draw(painter,
                      QRectF(0, taglineTop, width(), taglineStyle.measure(tagline).height()),
                      tagline, Qt::AlignCenter);
}

void SignInHeader::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from reaching SignInView, whose handler clears the keyboard
    // focus.
    event->accept();
}

} // namespace quorvel
