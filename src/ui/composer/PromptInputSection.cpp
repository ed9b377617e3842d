/*
 * Draws the header, counter badge, box and placeholder by hand and lays a see-through PromptEditor
 * over the upper part of the box. Typing arrives in editorChanged, which holds it to the limit,
 * stores it in m_text and reports it; text from the owner arrives in setText, which stores it
 * without reporting. Both write to the editor through showInEditor, whose m_showing flag keeps
 * that write from coming back as an edit. The badge is derived from m_text, so refreshCounter has
 * to follow each change of it, and the focus look follows the editor's focus events, caught by
 * eventFilter.
 */
#include "ui/composer/PromptInputSection.h"

#include "ui/composer/CharacterLimit.h"
#include "ui/composer/PromptEditor.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextStyle.h"

#include <QEasingCurve>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>
#include <QVariantAnimation>
#include <algorithm>

namespace quorvel {

namespace {

const TextStyle labelStyle{10, QFont::DemiBold, grey(0.4)};
const TextStyle counterStyle{9, QFont::Medium, Qt::white};
const TextStyle placeholderStyle{14, QFont::Normal, grey(0.6)};
constexpr qreal counterPaddingX = 6;
constexpr qreal counterPaddingY = 2;
constexpr qreal counterRadius = 3;
constexpr qreal sidePadding = 16;
constexpr qreal placeholderTop = 18;
constexpr qreal editorPadding = 14;
constexpr int counterMilliseconds = 150;

const Shadow focusedShadow{blackAt(0.08), 8, QPointF(0, 4)};
const Shadow restingShadow{blackAt(0.04), 4, QPointF(0, 2)};

QColor counterColour(bool atLimit) {
    return atLimit ? rgb(0.8, 0.25, 0.25) : ink();
}

// The ease-in-out timing curve of the screens' animations.
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

PromptInputSection::PromptInputSection(const QString& text,
                                       std::function<void(const QString&)> onTextChange,
                                       int maxCharacters, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_onTextChange(std::move(onTextChange))
    , m_maxCharacters(maxCharacters)
    // The editor covers the box's upper 80 points, its own padding included, so that a
    // click anywhere there puts the insertion point in it. Its text starts 18 points below
    // the box's top, where the placeholder stands, instead of 14, so that the two line up.
    , m_editor(
          new PromptEditor(QMargins(static_cast<int>(sidePadding), static_cast<int>(placeholderTop),
                                    static_cast<int>(sidePadding), static_cast<int>(editorPadding)),
                           this))
    , m_counterAnimation(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_counterAnimation->setObjectName(QStringLiteral("counterFill"));
    m_counterAnimation->setDuration(counterMilliseconds);
    m_counterAnimation->setEasingCurve(easeInOut());
    connect(m_counterAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                m_counterFill = value.value<QColor>();
                // Only the badge depends on the fill, so the rest of the section is not repainted.
                update(counterRect().toAlignedRect());
            });

    showInEditor(m_text, static_cast<int>(m_text.size()));
    m_editor->installEventFilter(this);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &PromptInputSection::editorChanged);
    // m_counterFill is still an invalid colour here, which differs from both badge colours, so
    // this call sets it at once.
    refreshCounter(false);
}

// The editor is rewritten only if it shows something else, because showInEditor would move the
// insertion point to the end. An owner that answers textChanged by setting the same text therefore
// leaves the caret alone. The limit is not applied here: a longer text is shown whole and its
// count stands above the maximum.
void PromptInputSection::setText(const QString& text) {
    if (text != m_editor->toPlainText())
        showInEditor(text, static_cast<int>(text.size()));
    if (text == m_text)
        return;
    m_text = text;
    refreshCounter(true);
    update();
}

QMargins PromptInputSection::overhang() const {
    // The box casts the larger shadow while focused; room for it stays reserved either way,
    // so that gaining focus never moves anything. The header stands above the box.
    const QMargins reach = shadowReach(focusedShadow);
    const int above = static_cast<int>(headerHeight() + headerSpacing);
    return {reach.left(), std::max(0, reach.top() - above), reach.right(), reach.bottom()};
}

QRectF PromptInputSection::bodyRect() const {
    return QRectF(rect().marginsRemoved(overhang()));
}

// Measures the badge with a single digit, so the height does not depend on the count, and rounds
// up, so the box starts a whole number of points below the header's top.
qreal PromptInputSection::headerHeight() const {
    const qreal label = labelStyle.measure(QStringLiteral("PROMPT")).height();
    const qreal badge = counterStyle.measure(QStringLiteral("0")).height() + 2 * counterPaddingY;
    return std::ceil(std::max(label, badge));
}

QRectF PromptInputSection::boxRect() const {
    const QRectF body = bodyRect();
    return {body.left(), body.top() + headerHeight() + headerSpacing, body.width(), boxHeight};
}

QString PromptInputSection::counterText() const {
    return QString::number(m_count) + u'/' + QString::number(m_maxCharacters);
}

QRectF PromptInputSection::counterRect() const {
    const QRectF body = bodyRect();
    const QSizeF text = counterStyle.measure(counterText());
    // The badge ends at the body's right edge and grows leftwards with its text: a text 30.4 wide
    // gives 31 + 12 = 43.
    const QSizeF badge(std::ceil(text.width()) + 2 * counterPaddingX,
                       text.height() + 2 * counterPaddingY);
    const qreal top = body.top() + (headerHeight() - badge.height()) / 2;
    return {body.right() - badge.width(), top, badge.width(), badge.height()};
}

QSize PromptInputSection::sizeHint() const {
    const int height = static_cast<int>(headerHeight() + headerSpacing + boxHeight);
    return QSize(408, height).grownBy(overhang());
}

QSize PromptInputSection::minimumSizeHint() const {
    const int height = static_cast<int>(headerHeight() + headerSpacing + boxHeight);
    return QSize(120, height).grownBy(overhang());
}

void PromptInputSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();

    const QRectF header(body.left(), body.top(), body.width(), headerHeight());
    labelStyle.draw(painter, header, QStringLiteral("PROMPT"), Qt::AlignLeft | Qt::AlignVCenter);
    // The badge keeps its place while the text is empty; it is only not drawn.
    if (!m_text.isEmpty()) {
        const QRectF badge = counterRect();
        painter.fillPath(smoothRoundedRect(badge, counterRadius), m_counterFill);
        counterStyle.draw(painter, badge.adjusted(counterPaddingX, 0, 0, 0), counterText(),
                          Qt::AlignLeft | Qt::AlignVCenter);
    }

    const QRectF box = boxRect();
    ShadowCache::shared().drawShadow(painter, box, boxRadius,
                                     m_focused ? focusedShadow : restingShadow);
    painter.fillPath(smoothRoundedRect(box, boxRadius), Qt::white);
    const qreal borderWidth = m_focused ? 2 : 1;
    painter.strokePath(smoothRoundedBorder(box, boxRadius, borderWidth),
                       QPen(m_focused ? ink() : grey(0.88), borderWidth));

    if (m_text.isEmpty() && !m_focused) {
        const QRectF line(box.left() + sidePadding, box.top() + placeholderTop,
                          box.width() - 2 * sidePadding,
                          placeholderStyle.measure(QStringLiteral("D")).height());
        placeholderStyle.draw(painter, line, QStringLiteral("Describe genre, mood, instruments..."),
                              Qt::AlignLeft | Qt::AlignTop);
    }
}

// A press in the shadow margin is ignored and so passes to the parent; one on the header is
// accepted but does not move the focus.
void PromptInputSection::mousePressEvent(QMouseEvent* event) {
    if (!bodyRect().contains(event->position())) {
        event->ignore();
        return;
    }
    // A press in the box around the editor's text puts the insertion point in the editor.
    if (boxRect().contains(event->position()))
        m_editor->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void PromptInputSection::resizeEvent(QResizeEvent*) {
    const QRectF box = boxRect();
    // The editor takes 80 of the box's 100 points; presses in the 20 below land on the section
    // itself and are handled in mousePressEvent.
    m_editor->setGeometry(QRectF(box.left(), box.top(), box.width(), editorHeight).toAlignedRect());
}

bool PromptInputSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn) {
            setFocused(true);
        } else if (event->type() == QEvent::FocusOut) {
            // The editor stays the window's focus while another window or a menu is in front.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                setFocused(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PromptInputSection::setFocused(bool focused) {
    // As window switches and menus leave m_focused true, the FocusIn on return stops here and
    // focusedChanged is not sent twice.
    if (m_focused == focused)
        return;
    m_focused = focused;
    update();
    emit focusedChanged(focused);
}

void PromptInputSection::editorChanged() {
    if (m_showing)
        return;
    const QString proposed = m_editor->toPlainText();
    // The edit is judged against the last accepted text; no value means it is refused, and m_text
    // goes back into the editor.
    const std::optional<QString> written = limitedWrite(m_text, proposed, m_maxCharacters);
    // What the edit added beyond the limit leaves the editor again; the insertion point
    // stays where the edit left it, less what was taken out.
    const QString shown = written.value_or(m_text);
    if (shown != proposed) {
        // QString sizes and cursor positions both count UTF-16 units, unlike the limit, so they
        // can be subtracted: with the caret at 12 and 2 units taken out, it goes to 10.
        const int removed = static_cast<int>(proposed.size() - shown.size());
        showInEditor(shown, m_editor->textCursor().position() - removed);
    }
    if (!written)
        return;
    // An accepted write that equals m_text needs no new badge but is still reported.
    const bool changed = *written != m_text;
    m_text = *written;
    if (changed) {
        refreshCounter(true);
        update();
    }
    emit textChanged(m_text);
    if (m_onTextChange)
        m_onTextChange(m_text);
}

// setPlainText emits textChanged before it returns, so m_showing has to be set around it or
// editorChanged would run on this write. It also puts the caret at the start, hence the new
// position, clamped because a caller's subtraction can fall outside the text.
void PromptInputSection::showInEditor(const QString& text, int cursor) {
    m_showing = true;
    m_editor->setPlainText(text);
    QTextCursor caret = m_editor->textCursor();
    caret.setPosition(std::clamp(cursor, 0, static_cast<int>(text.size())));
    m_editor->setTextCursor(caret);
    m_showing = false;
}

// Compares the new target with the colour the badge is heading for, not the one it shows, so
// further typing on the same side of the limit does not restart the animation. With a limit of
// 100, going from 99 to 100 starts the fade to red, and going back to 99 halfway starts from the
// half-mixed colour. A hidden section takes the colour at once; the repaint is then left to the
// caller.
void PromptInputSection::refreshCounter(bool animate) {
    m_count = characterCount(m_text);
    const QColor target = counterColour(m_count >= m_maxCharacters);
    const bool moving = m_counterAnimation->state() == QAbstractAnimation::Running;
    const QColor heading = moving ? m_counterAnimation->endValue().value<QColor>() : m_counterFill;
    if (target == heading)
        return;
    m_counterAnimation->stop();
    if (animate && isVisible()) {
        m_counterAnimation->setStartValue(m_counterFill);
        m_counterAnimation->setEndValue(target);
        m_counterAnimation->start();
    } else {
        m_counterFill = target;
    }
}

} // namespace quorvel
