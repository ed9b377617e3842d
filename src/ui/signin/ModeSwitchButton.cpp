/*
 * Draws a question and an action word side by side as one button, with both texts derived from a
 * single flag. A click does not flip the flag here; the owner calls setSignUp(). The size hint and
 * the painting measure the words with the same styles, so the two must change together.
 */
#include "ui/signin/ModeSwitchButton.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QPainter>
#include <cmath>

namespace quorvel {

namespace {

const TextStyle questionStyle{11, QFont::Normal, grey(0.5)};
const TextStyle actionStyle{11, QFont::Medium, ink()};
constexpr qreal wordSpacing = 4;
// Room around the words for the keyboard focus mark.
constexpr int focusMargin = 3;

} // namespace

ModeSwitchButton::ModeSwitchButton(QWidget* parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSignUp(false);
}

void ModeSwitchButton::setSignUp(bool signUp) {
    m_signUp = signUp;
    // question() and action() read m_signUp, so it has to be stored before the name is built.
    setAccessibleName(question() + u' ' + action());
    // The size policy is fixed, so the button's width in a layout follows sizeHint(), which
    // differs between the two wordings.
    updateGeometry();
    update();
}

QString ModeSwitchButton::question() const {
    return m_signUp ? QStringLiteral("Already have an account?")
                    : QStringLiteral("Don't have an account?");
}

QString ModeSwitchButton::action() const {
    return m_signUp ? QStringLiteral("Sign in") : QStringLiteral("Sign up");
}

QSize ModeSwitchButton::sizeHint() const {
    const QSizeF q = questionStyle.measure(question());
    const QSizeF a = actionStyle.measure(action());
    // Rounded up before the margins are added: words 120.3 and 40.2 wide with the gap of 4 make
    // 164.5, then 165, and 171 with 3 on either side.
    return QSize(static_cast<int>(std::ceil(q.width() + wordSpacing + a.width())),
                 static_cast<int>(std::ceil(std::max(q.height(), a.height()))))
        .grownBy(QMargins(focusMargin, focusMargin, focusMargin, focusMargin));
}

void ModeSwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    const QRectF box = QRectF(rect()).marginsRemoved(
        QMarginsF(focusMargin, focusMargin, focusMargin, focusMargin));
    const qreal questionWidth = questionStyle.measure(question()).width();
    // The extra pixel only widens the drawing area; the action word is placed from the measured
    // width, so the gap stays at 4.
    questionStyle.draw(painter, QRectF(box.left(), box.top(), questionWidth + 1, box.height()),
                       question());
    actionStyle.draw(painter,
                     QRectF(box.left() + questionWidth + wordSpacing, box.top(),
                            box.width() - questionWidth - wordSpacing + 1, box.height()),
                     action());
    if (hasFocus())
        painter.strokePath(smoothRoundedBorder(QRectF(rect()), 4, 1), QPen(grey(0.145, 0.4), 1));
}

} // namespace quorvel
