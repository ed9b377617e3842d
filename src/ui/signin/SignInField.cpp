/*
 * Puts a frameless QLineEdit inside a box that this widget paints itself, with room for an
 * optional trailing widget. The line edit holds the text and the keyboard focus; an event filter
 * on it tells the box when to repaint its border. place() sets the geometry of both children by
 * hand, so it must run after anything that changes the size or the trailing widget.
 */
#include "ui/signin/SignInField.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace quorvel {

namespace {

const TextStyle entryStyle{14, QFont::Normal, ink()};

// QLineEdit keeps this much room between its edges and its text (fixed inside Qt).
constexpr int editMarginX = 2;
constexpr int editMarginY = 1;

// A style sheet rather than the palette alone: it takes the line edit's own panel away and
// sets the mask character of the password echo mode, which the style would otherwise choose.
const QString editStyleSheet =
    QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px;"
                   " color: #252525; selection-background-color: #c9d2dc; selection-color: #252525;"
                   " lineedit-password-character: 8226; }");

} // namespace

SignInField::SignInField(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    m_edit->setFrame(false);
    m_edit->setFont(entryStyle.font());
    m_edit->setStyleSheet(editStyleSheet);
    // This is a copy, so the colours take effect only once setPalette() hands it back.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::PlaceholderText, grey(0.6));
    palette.setColor(QPalette::Text, ink());
    m_edit->setPalette(palette);
    m_edit->setPlaceholderText(placeholder);
    m_edit->installEventFilter(this);
    place();
}

QString SignInField::text() const {
    return m_edit->text();
}

bool SignInField::hasEntryFocus() const {
    return m_edit->hasFocus();
}

int SignInField::textHeight() const {
    // Rounded up so that a fractional font height still fits its whole line.
    return static_cast<int>(std::ceil(QFontMetricsF(m_edit->font()).height()));
}

QSize SignInField::sizeHint() const {
    return {360, textHeight() + 2 * paddingY};
}

QSize SignInField::minimumSizeHint() const {
    return {120, textHeight() + 2 * paddingY};
}

void SignInField::setTrailing(QWidget* widget) {
    m_trailing = widget;
    // Setting a trailing widget does not resize the field, so resizeEvent() cannot be relied on to
    // position it.
    place();
}

void SignInField::place() {
    int right = width() - paddingX;
    if (m_trailing != nullptr) {
        const QSize size = m_trailing->sizeHint();
        // In a field 360 wide, a trailing widget 32 wide starts at 328 - trailingInset, and the
        // entry's text area ends there too.
        const int left = width() - trailingInset - size.width();
        m_trailing->setGeometry(left, (height() - size.height()) / 2, size.width(), size.height());
        right = left;
    }
    const int line = textHeight();
    const int top = (height() - line) / 2;
    m_edit->setGeometry(paddingX - editMarginX, top - editMarginY,
                        std::max(0, right - paddingX) + 2 * editMarginX, line + 2 * editMarginY);
}

void SignInField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(smoothRoundedRect(box, cornerRadius), Qt::white);
    const bool focused = hasEntryFocus();
    const qreal lineWidth = focused ? 1.5 : 1.0;
    QPen pen(focused ? ink() : grey(0.85), lineWidth);
    // The border path depends on the line width, so both calls need the same value.
    painter.strokePath(smoothRoundedBorder(box, cornerRadius, lineWidth), pen);
}

void SignInField::resizeEvent(QResizeEvent*) {
    place();
}

void SignInField::mousePressEvent(QMouseEvent* event) {
    // Presses that land on the box around the entry still put the insertion point's focus in it.
    m_edit->setFocus(Qt::MouseFocusReason);
    event->accept();
}

bool SignInField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
        emit entryFocusChanged(event->type() == QEvent::FocusIn);
    }
    // The focus events are only observed; the line edit still has to receive them to show its
    // cursor.
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel
