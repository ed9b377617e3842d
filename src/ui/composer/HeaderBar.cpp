/*
 * Places the logo and title from the left edge and the account group from the right edge, and
 * paints all of them but the button, which is a child widget. The e-mail's rectangle is derived
 * from the button's geometry, so the button has to be placed before that rectangle is read; a
 * change of address and a resize both see to this.
 */
#include "ui/composer/HeaderBar.h"

#include "ui/composer/SignOutButton.h"
#include "ui/kit/Logo.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const TextStyle titleStyle{20, QFont::Bold, ink()};
const TextStyle emailStyle{12, QFont::Medium, grey(0.4)};
const QString title = QStringLiteral("Quorvel");
constexpr qreal spacing = 16;
constexpr qreal accountSpacing = 12;

} // namespace

HeaderBar::HeaderBar(QWidget* parent)
    : QWidget(parent)
    , m_signOut(new SignOutButton(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_signOut->hide();
}

void HeaderBar::setEmail(const std::optional<QString>& email) {
    m_email = email;
    m_signOut->setVisible(email.has_value());
    placeButton();
    update();
}

QSize HeaderBar::sizeHint() const {
    // The tallest part sets the height: when that is the logo, the bar is 32 + 2 * 20 = 72 high.
    const qreal content = std::max({logoSize, std::ceil(titleStyle.measure(title).height()),
                                    qreal(m_signOut->sizeHint().height())});
    const qreal titleWidth = std::ceil(titleStyle.measure(title).width());
    return {static_cast<int>(2 * paddingX + logoSize + spacing + titleWidth),
            static_cast<int>(content + 2 * paddingY)};
}

QSize HeaderBar::minimumSizeHint() const {
    return sizeHint();
}

QRectF HeaderBar::logoRect() const {
    return {paddingX, (height() - logoSize) / 2, logoSize, logoSize};
}

QRectF HeaderBar::titleRect() const {
    const QSizeF size = titleStyle.measure(title);
    const qreal left = logoRect().right() + spacing;
    return {left, (height() - size.height()) / 2, size.width(), size.height()};
}

QRectF HeaderBar::emailRect() const {
    if (!m_email)
        return {};
    const QSizeF size = emailStyle.measure(*m_email);
    // The text ends 12 left of the button and grows leftwards. In a bar 600 wide with a button 80
    // wide, the button starts at 600 - 32 - 80 = 488 and the address ends at 476.
    const qreal right = m_signOut->geometry().left() - accountSpacing;
    return {right - size.width(), (height() - size.height()) / 2, size.width(), size.height()};
}

void HeaderBar::resizeEvent(QResizeEvent*) {
    placeButton();
}

// No layout manages the button, so its geometry has to be set by hand whenever the width changes.
void HeaderBar::placeButton() {
    const QSize size = m_signOut->sizeHint();
    m_signOut->setGeometry(static_cast<int>(width() - paddingX) - size.width(),
                           (height() - size.height()) / 2, size.width(), size.height());
}

void HeaderBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Looked up at every paint, so that a logo put in place while the program runs shows at
    // the next redraw.
    QColor placeholder(Qt::gray);
    placeholder.setAlphaF(0.3f);
    Logo::load().draw(painter, logoRect(), placeholder, 6);
    titleStyle.draw(painter, titleRect(), title);
    if (m_email)
        emailStyle.draw(painter, emailRect(), *m_email);
}

} // namespace quorvel
