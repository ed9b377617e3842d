#include "ui/library/LibraryHeader.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const TextStyle titleStyle{10, QFont::DemiBold, grey(0.35)};
const TextStyle badgeStyle{9, QFont::Medium, Qt::white};
const QString title = QStringLiteral("LIBRARY");
constexpr qreal symbolPointSize = 11;
constexpr qreal groupSpacing = 10;
constexpr qreal badgePaddingX = 8;
constexpr qreal badgePaddingY = 3;

qreal symbolSide() {
    return icons::symbolRect(QPointF(), symbolPointSize).width();
}

} // namespace

LibraryHeader::LibraryHeader(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LibraryHeader::setCount(qsizetype count) {
    if (count == m_count)
        return;
    m_count = count;
    update();
}

QString LibraryHeader::badgeText() const {
    return m_count > 0 ? QString::number(m_count) : QString();
}

qreal LibraryHeader::contentHeight() const {
    // The row is as tall as its tallest part, the badge whether it shows or not, so that the
    // header keeps its height when the first sound arrives.
    const qreal badge = badgeStyle.measure(QStringLiteral("0")).height() + 2 * badgePaddingY;
    return std::ceil(std::max({symbolSide(), titleStyle.measure(title).height(), badge}));
}

QSize LibraryHeader::sizeHint() const {
    const qreal width =
        2 * paddingX + symbolSide() + groupSpacing + titleStyle.measure(title).width();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(contentHeight() + 2 * paddingY)};
}

QSize LibraryHeader::minimumSizeHint() const {
    return sizeHint();
}

QRectF LibraryHeader::symbolRect() const {
    const qreal side = symbolSide();
    return {paddingX, (height() - side) / 2, side, side};
}

QRectF LibraryHeader::titleRect() const {
    const QSizeF size = titleStyle.measure(title);
    return {symbolRect().right() + groupSpacing, (height() - size.height()) / 2, size.width(),
            size.height()};
}

QRectF LibraryHeader::badgeRect() const {
    if (m_count <= 0)
        return {};
    const QSizeF text = badgeStyle.measure(badgeText());
    const QSizeF badge(std::ceil(text.width()) + 2 * badgePaddingX,
                       text.height() + 2 * badgePaddingY);
    return {width() - paddingX - badge.width(), (height() - badge.height()) / 2, badge.width(),
            badge.height()};
}

void LibraryHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    icons::drawIcon(painter, icons::squareStack3dUp(), symbolRect(), grey(0.35));
    titleStyle.draw(painter, titleRect(), title);
    if (m_count > 0) {
        const QRectF badge = badgeRect();
        painter.fillPath(capsule(badge), ink());
        badgeStyle.draw(painter, badge, badgeText(), Qt::AlignCenter);
    }
}

} // namespace quorvel
