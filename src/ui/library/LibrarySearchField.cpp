/*
 * Draws its own box, magnifying glass and clear mark, and leaves text, cursor and selection to
 * QLineEdit, which paints over them with a transparent background. clearRect() gives the mark's
 * place for painting, presses and the cursor shape alike. Escape and a press on the mark both go
 * through clear(), so listeners hear of it by textChanged, as they do of typing.
 */
#include "ui/library/LibrarySearchField.h"

#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

namespace {

constexpr qreal glassSize = 12;
constexpr qreal glassLeft = 9;
constexpr qreal clearSize = 13;
constexpr qreal clearRight = 8;

} // namespace

LibrarySearchField::LibrarySearchField(QWidget* parent)
    : QLineEdit(parent) {
    setFrame(false);
    setFont(TextStyle{12, QFont::Normal, ink()}.font());
    setPlaceholderText(QStringLiteral("Search sounds"));
    setAccessibleName(QStringLiteral("Search sounds"));
    setToolTip(QStringLiteral(
        "Words match the sound's description; \"a phrase\" in quotes.\n"
        "bpm:120 or bpm:120-130  tempo\nmeasured:124-128  measured tempo\n"
        "key:Am  that key; key~Am  keys that mix with it\n"
        "stem:drums  a part; loop  loop-ready sounds\nCtrl+F searches, Escape clears."));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, ink());
    colours.setColor(QPalette::PlaceholderText, grey(0.6));
    colours.setColor(QPalette::Highlight, grey(0.145, 0.18));
    colours.setColor(QPalette::HighlightedText, ink());
    setPalette(colours);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Left 9 + 12 + 4 = 25 and right 13 + 8 + 2 = 23, which keeps the text off both icons.
    setTextMargins(static_cast<int>(glassLeft + glassSize + 4), 0,
                   static_cast<int>(clearSize + clearRight + 2), 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, moves would come only while a button is held, and the cursor could not
    // change over the clear mark.
    setMouseTracking(true);
    connect(this, &QLineEdit::textChanged, this, [this] { update(); });
}

QSize LibrarySearchField::sizeHint() const {
    return {220, static_cast<int>(height)};
}

QSize LibrarySearchField::minimumSizeHint() const {
    return {120, static_cast<int>(height)};
}

QRectF LibrarySearchField::clearRect() const {
    if (text().isEmpty())
        return {};
    // height is the class's constant 28 and hides QWidget::height(); in a field 220 wide the mark
    // starts at x 199 and y 7.5.
    return {width() - clearRight - clearSize, (height - clearSize) / 2, clearSize, clearSize};
}

void LibrarySearchField::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before QLineEdit opens its own on the same widget, as
        // two cannot be active at once.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(hasFocus() ? grey(0.145, 0.45) : grey(0.86), hasFocus() ? 1.5 : 1));
        painter.setBrush(Qt::white);
        painter.drawPath(smoothRoundedRect(box, radius));
        icons::drawIcon(painter, icons::magnifyingglass(),
                        QRectF(glassLeft, (height - glassSize) / 2, glassSize, glassSize),
                        grey(0.5));
        if (const QRectF clear = clearRect(); !clear.isEmpty())
            icons::drawIcon(painter, icons::xmarkCircleFill(), clear, grey(0.7));
    }
    QLineEdit::paintEvent(event);
}

void LibrarySearchField::keyPressEvent(QKeyEvent* event) {
    // An empty field leaves Escape to QLineEdit, so the key is taken only when there is something
    // to clear.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LibrarySearchField::mousePressEvent(QMouseEvent* event) {
    // Presses count up to 3 outside the mark, which makes its 13 wide square a target of 19;
    // mouseMoveEvent() must use the same margin for the cursor to match.
    if (event->button() == Qt::LeftButton &&
        clearRect().adjusted(-3, -3, 3, 3).contains(event->position())) {
        clear();
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void LibrarySearchField::mouseMoveEvent(QMouseEvent* event) {
    const bool overClear = clearRect().adjusted(-3, -3, 3, 3).contains(event->position());
    setCursor(overClear ? Qt::ArrowCursor : Qt::IBeamCursor);
    QLineEdit::mouseMoveEvent(event);
}

} // namespace quorvel
