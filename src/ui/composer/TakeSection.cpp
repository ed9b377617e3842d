/*
 * Builds and paints the rows of the take section and carries values between them and the owner.
 * User edits leave as signals: switches report through `clicked`, fields through `textEdited`, and
 * the seed lock only says it was pressed. The owner answers through the setters, and because
 * neither `setChecked` nor `setText` emits those two signals, an answer does not come back as a
 * new edit. The text to avoid is also kept in `m_avoidText`, the last accepted text against which
 * the next edit is judged. Each row paints its own face, while the section paints the shadows
 * beneath them.
 */
#include "ui/composer/TakeSection.h"

#include "ui/kit/FocusRing.h"

#include "core/RunRequest.h"
#include "ui/composer/CharacterLimit.h"
#include "ui/composer/CountStepper.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/SmoothRect.h"
#include "ui/kit/TextLabel.h"
#include "ui/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quorvel {

// Lets screen readers toggle through `click()`, so `clicked` reaches the owner. The macro pastes
// the class name into a function name, so it needs the plain name and has to stand inside the
// namespace. This one line serves both switches, as both are exactly `LoopToggle`.
QUORVEL_ACCESSIBLE_INTERFACE(LoopToggle, accessibility::ToggleButtonAccessible)

namespace {

constexpr qreal sidePadding = 12;
constexpr qreal switchWidth = 26;
constexpr qreal switchHeight = 14;
constexpr qreal knobInset = 2;

// The shadow under the rows and boxes of the section, as under the part buttons.
Shadow rowShadow(bool strong) {
    // Only the opacity differs between the two strengths; blur and offset stay the same, so a row
    // that is switched on or off needs no different room.
    return {blackAt(strong ? 0.06 : 0.03), 3.5, QPointF(0, 1)};
}

void paintBox(QPainter& painter, const QRectF& body, qreal radius, bool dark) {
    painter.fillPath(smoothRoundedRect(body, radius), dark ? grey(0.97) : QColor(Qt::white));
    const qreal width = dark ? 1.5 : 1.0;
    painter.strokePath(smoothRoundedBorder(body, radius, width),
                       QPen(dark ? ink() : grey(0.9), width));
}

} // namespace

// -- LoopToggle -------------------------------------------------------------------------------

LoopToggle::LoopToggle(QWidget* parent)
    : LoopToggle(QStringLiteral("Loop-ready"), icons::repeat(),
                 QStringLiteral("Stems stretched to the tempo and cut to whole bars"), parent) {
}

LoopToggle::LoopToggle(const QString& name, QPainterPath glyph, const QString& toolTip,
                       QWidget* parent)
    : QAbstractButton(parent)
    , m_glyph(std::move(glyph)) {
    // The text is both the name painted on the row and what the accessible interface falls back on
    // when no accessible name is set.
    setText(name);
    // A checkable button flips its state before it emits `clicked`, so the bool in that signal is
    // the new state.
    setCheckable(true);
    // Space toggles it when Tab brought the focus here.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(toolTip);
}

QRectF LoopToggle::bodyRect() const {
    return QRectF(rect());
}

// In a row 200 wide and 36 high the switch starts at 200 - 12 - 26 = 162 and at 18 - 7 = 11 from
// the top. Painting the name depends on this too, as the name ends 8 points before the switch.
QRectF LoopToggle::switchRect() const {
    const QRectF body = bodyRect();
    return {body.right() - sidePadding - switchWidth, body.center().y() - switchHeight / 2,
            switchWidth, switchHeight};
}

QSize LoopToggle::sizeHint() const {
    return {200, bodyHeight};
}

QSize LoopToggle::minimumSizeHint() const {
    // 3 * 12 + 16 + 70 + 26 = 148 points: paddings, glyph, a short stretch of name and the switch.
    return {static_cast<int>(3 * sidePadding + 16 + 70 + switchWidth), bodyHeight};
}

void LoopToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    const bool on = isChecked();
    paintBox(painter, body, cornerRadius, on);

    // The glyph is centred in a slot 14 points wide after the padding, so its centre is at 12 + 7
    // = 19 and the name starts at 12 + 14 + 10 = 36, whatever the glyph's own width.
    const QRectF glyph =
        icons::symbolRect(QPointF(body.left() + sidePadding + 7, body.center().y()), 11);
    icons::drawIcon(painter, m_glyph, glyph, on ? ink() : grey(0.35));
    const QRectF track = switchRect();
    const qreal nameLeft = body.left() + sidePadding + 14 + 10;
    const TextStyle name{12, QFont::Medium, on ? ink() : grey(0.35)};
    name.draw(painter, QRectF(nameLeft, body.top(), track.left() - 8 - nameLeft, body.height()),
              text());

    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? ink() : grey(0.85));
    painter.drawRoundedRect(track, switchHeight / 2, switchHeight / 2);
    // The knob is 14 - 2 * 2 = 10 across. With the track from 162 to 188, its left edge is at 164
    // when off and at 188 - 2 - 10 = 176 when on.
    const qreal knob = switchHeight - 2 * knobInset;
    const qreal knobLeft = on ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobLeft, track.top() + knobInset, knob, knob));
    if (hasFocus())
        drawFocusRing(painter, body, cornerRadius);
}

bool LoopToggle::hitButton(const QPoint& pos) const {
    return bodyRect().contains(pos);
}

// -- FieldBox ---------------------------------------------------------------------------------

FieldBox::FieldBox(const QString& placeholder, QWidget* parent)
    : QWidget(parent)
    , m_editor(new QLineEdit(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The line edit draws no frame, background or focus ring of its own, because the box behind it
    // paints the face and the edge.
    m_editor->setFrame(false);
    m_editor->setPlaceholderText(placeholder);
    m_editor->setFont(TextStyle{12, QFont::Normal, grey(0.05)}.font());
    m_editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = m_editor->palette();
    // The disabled group keeps the colours it had; only these two are replaced.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, Qt::transparent);
        colours.setColor(group, QPalette::Window, Qt::transparent);
        colours.setColor(group, QPalette::Text, grey(0.05));
        colours.setColor(group, QPalette::PlaceholderText, grey(0.6));
        colours.setColor(group, QPalette::Highlight, ink().lighter(520));
        colours.setColor(group, QPalette::HighlightedText, grey(0.05));
    }
    m_editor->setPalette(colours);
    m_editor->setAutoFillBackground(false);
    // The edge depends on the editor's focus, and focus events go to the editor, not to the box,
    // so the box has to watch them.
    m_editor->installEventFilter(this);
    placeEditor();
}

QRectF FieldBox::bodyRect() const {
    return QRectF(rect());
}

void FieldBox::setTrailingSpace(int points) {
    m_trailing = points;
    placeEditor();
}

// Only the pointer is kept: the caller makes the widget a child of this box, since its place is
// set in the box's coordinates. Null is accepted and leaves nothing to place.
void FieldBox::setTrailingWidget(QWidget* widget) {
    m_trailingWidget = widget;
    placeEditor();
}

void FieldBox::setTrailingText(const QString& text, const QColor& colour) {
    if (text == m_trailingText && colour == m_trailingColour)
        return;
    m_trailingText = text;
    m_trailingColour = colour;
    update();
}

QSize FieldBox::sizeHint() const {
    return {200, bodyHeight};
}

QSize FieldBox::minimumSizeHint() const {
    // With the seed's trailing space of 32 this gives 24 + 32 + 40 = 96.
    return {static_cast<int>(2 * sidePadding) + m_trailing + 40, bodyHeight};
}

// Places the children by hand, as the box has no layout; it must run again whenever the width, the
// trailing space or the trailing widget changes.
void FieldBox::placeEditor() {
    const int left = static_cast<int>(sidePadding);
    // The trailing space replaces the right padding and is not added to it. In the seed box, 150
    // wide with 32 reserved, the editor runs from 12 to 118 and the 24-point lock from 120 to 144.
    const int right = m_trailing > 0 ? m_trailing : static_cast<int>(sidePadding);
    // A box narrower than its margins gives the editor a width of zero, not a negative one.
    m_editor->setGeometry(left, 0, std::max(0, width() - left - right), height());
    if (m_trailingWidget) {
        const QSize size = m_trailingWidget->sizeHint();
        m_trailingWidget->setGeometry(width() - 6 - size.width(), (height() - size.height()) / 2,
                                      size.width(), size.height());
    }
}

void FieldBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeEditor();
}

void FieldBox::mousePressEvent(QMouseEvent* event) {
    // A press on the box's padding puts the insertion point into the field, as on the field.
    m_editor->setFocus(Qt::MouseFocusReason);
    // Accepting the press keeps it from travelling on to the parent widget.
    event->accept();
}

bool FieldBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The base class returns false here, so the editor still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

void FieldBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    painter.fillPath(smoothRoundedRect(body, cornerRadius), Qt::white);
    const bool focused = m_editor->hasFocus();
    const qreal width = focused ? 2.0 : 1.0;
    painter.strokePath(smoothRoundedBorder(body, cornerRadius, width),
                       QPen(focused ? ink() : grey(0.88), width));
    if (!m_trailingText.isEmpty()) {
        const TextStyle counter{9, QFont::Medium, m_trailingColour};
        // The counter ends one side padding before the box's edge: with 56 points reserved it has
        // 56 - 12 = 44 to draw in. Trailing text therefore needs a trailing space larger than 12.
        counter.draw(
            painter,
            QRectF(body.right() - m_trailing, body.top(), m_trailing - sidePadding, body.height()),
            m_trailingText, Qt::AlignRight | Qt::AlignVCenter);
    }
}

// -- SeedLockButton ---------------------------------------------------------------------------

SeedLockButton::SeedLockButton(QWidget* parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(side, side);
    // These must be the texts of the unlocked state: `m_locked` starts false and
    // `setLocked(false)` returns early, so it would not fill them in.
    setToolTip(QStringLiteral("Lock seed: every take uses this seed"));
    setAccessibleName(QStringLiteral("Lock seed"));
}

void SeedLockButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The button is not checkable. A click changes nothing here; the picture follows `m_locked`,
    // which only `setLocked` changes.
    const bool locked = m_locked;
    icons::drawIcon(painter, locked ? icons::lockFill() : icons::lockOpenFill(),
                    icons::symbolRect(QRectF(rect()).center(), 11),
                    locked         ? ink()
                    : underMouse() ? grey(0.35)
                                   : grey(0.6));
    if (hasFocus())
        drawFocusRing(painter, QRectF(rect()), side / 2.0);
}

void SeedLockButton::setLocked(bool locked) {
    if (locked == m_locked)
        return;
    m_locked = locked;
    setToolTip(locked ? QStringLiteral("Unlock seed: every take gets a random seed")
                      : QStringLiteral("Lock seed: every take uses this seed"));
    // What pressing it does, as the tooltip says it.
    setAccessibleName(locked ? QStringLiteral("Unlock seed") : QStringLiteral("Lock seed"));
    update();
}

// -- TakeSection ------------------------------------------------------------------------------

TakeSection::TakeSection(int maxCharacters, QWidget* parent)
    : QWidget(parent)
    , m_maxCharacters(maxCharacters) {
    auto* column = new QVBoxLayout(this);
    // A widget cannot paint outside its own rectangle, so the margins keep room inside it for the
    // shadows of the outer rows.
    column->setContentsMargins(overhang());
    column->setSpacing(8);
    column->addWidget(new TextLabel(QStringLiteral("TAKE"), TextStyle{10, QFont::Medium, grey(0.4)},
                                    Qt::AlignLeft | Qt::AlignVCenter, this));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    m_loop = new LoopToggle(this);
    // `clicked` is for the user's own toggles, which the owner must hear of. `toggled` also fires
    // when the owner sets the state, and repaints the section because the shadow's strength
    // depends on it.
    connect(m_loop, &QAbstractButton::clicked, this,
            [this](bool on) { emit loopReadyToggled(on); });
    connect(m_loop, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
    first->addWidget(m_loop, 1);

    m_seed = new FieldBox(QStringLiteral("Seed: random"), this);
    m_seed->setFixedWidth(seedWidth);
    m_seed->setTrailingSpace(SeedLockButton::side + 8);
    m_seed->setToolTip(QStringLiteral("Seed: the same seed and request give the same take"));
    m_seed->editor()->setAccessibleName(QStringLiteral("Seed"));
    // Admits digits only, ten at most, or an empty field. Ten digits can still be too large a
    // number, which is why the text is parsed below.
    m_seed->editor()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), this));
    connect(m_seed->editor(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // An emptied field is a message of its own, with no value; an unusable number sends
        // nothing, so the owner keeps what it had.
        if (text.isEmpty()) {
            emit seedTyped(std::nullopt);
            return;
        }
        const auto seed = RunRequest::parseSeed(text);
        // A number beyond what the model takes shows red and locks nothing.
        QPalette colours = m_seed->editor()->palette();
        // Without a colour group, `setColor` changes the text colour in every group.
        colours.setColor(QPalette::Text, seed ? grey(0.05) : rgb(0.8, 0.25, 0.25));
        m_seed->editor()->setPalette(colours);
        if (seed)
            emit seedTyped(seed);
    });
    // Created after the box's editor and as its sibling, the lock lies above it.
    m_lock = new SeedLockButton(m_seed);
    m_seed->setTrailingWidget(m_lock);
    connect(m_lock, &QAbstractButton::clicked, this, &TakeSection::lockPressed);
    first->addWidget(m_seed);
    rows->addLayout(first);

    m_avoid = new FieldBox(QStringLiteral("Avoid: e.g. vocals, distortion"), this);
    m_avoid->setTrailingSpace(56);
    m_avoid->editor()->setAccessibleName(QStringLiteral("Avoid"));
    connect(m_avoid->editor(), &QLineEdit::textEdited, this, &TakeSection::avoidEdited);
    rows->addWidget(m_avoid);

    // The queue: the generated sound kept as one more sound of the run, and how many runs go
    // to the services at once (the others wait their turn).
    auto* queue = new QHBoxLayout;
    queue->setSpacing(6);
    m_keepMix =
        new LoopToggle(QStringLiteral("Keep the full mix"), icons::waveform(),
                       QStringLiteral("Store the generated sound too, beside its parts"), this);
    connect(m_keepMix, &QAbstractButton::clicked, this,
            [this](bool on) { emit keepMixToggled(on); });
    connect(m_keepMix, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
    queue->addWidget(m_keepMix, 1);
    m_runsAtOnce = new CountStepper(QStringLiteral("At once"), {1, 2, 3, 4, 5, 6, 7, 8},
                                    QStringLiteral("%1"), this);
    m_runsAtOnce->setAccessibleName(QStringLiteral("Runs at once"));
    m_runsAtOnce->setToolTip(
        QStringLiteral("How many runs go to the services at once; the others wait their turn"));
    // The same width as the seed box, and the same spacing, make the right-hand columns of the two
    // rows line up.
    m_runsAtOnce->setFixedWidth(seedWidth);
    connect(m_runsAtOnce, &CountStepper::valueChosen, this, &TakeSection::runsAtOnceChosen);
    queue->addWidget(m_runsAtOnce);
    rows->addLayout(queue);
    column->addLayout(rows);
    showAvoidCount();
}

QMargins TakeSection::overhang() {
    // Measured with the strong shadow, so the room does not depend on which rows are on.
    return shadowReach(rowShadow(true));
}

QRectF TakeSection::bodyRect() const {
    return QRectF(rect().marginsRemoved(overhang()));
}

void TakeSection::paintEvent(QPaintEvent*) {
    // The rows' shadows, under the rows (which paint their own faces).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ShadowCache& shadows = ShadowCache::shared();
    // The rows are direct children, so `geometry()` is already in the section's coordinates.
    // Children are painted after their parent, which puts their faces over these shadows.
    for (const LoopToggle* toggle : {m_loop, m_keepMix})
        shadows.drawShadow(painter, QRectF(toggle->geometry()), LoopToggle::cornerRadius,
                           rowShadow(toggle->isChecked()));
    shadows.drawShadow(painter, QRectF(m_runsAtOnce->geometry()), CountStepper::cornerRadius,
                       rowShadow(false));
    for (const FieldBox* box : {m_seed, m_avoid})
        shadows.drawShadow(painter, QRectF(box->geometry()), FieldBox::cornerRadius,
                           rowShadow(box->editor()->hasFocus()));
}

void TakeSection::setLoopReady(bool on) {
    m_loop->setChecked(on);
}

void TakeSection::setKeepMix(bool on) {
    m_keepMix->setChecked(on);
}

void TakeSection::setRunsAtOnce(int runs) {
    m_runsAtOnce->setValue(runs);
}

// The text is taken as it is, without applying the limit. The editor is written only when it
// differs, because `setText` would move the cursor to the end when the owner hands back what was
// just typed.
void TakeSection::setAvoidText(const QString& text) {
    m_avoidText = text;
    if (m_avoid->editor()->text() != text)
        m_avoid->editor()->setText(text);
    showAvoidCount();
}

void TakeSection::setSeed(std::optional<qint64> locked, std::optional<qint64> last) {
    m_lock->setLocked(locked.has_value());
    QLineEdit* editor = m_seed->editor();
    // After the user types 42 and the owner locks 42, the field is left as it is, cursor included.
    // If the owner locks 7 instead, the text becomes "7"; with nothing locked it is cleared, and
    // the placeholder can show.
    const QString shown = locked ? QString::number(*locked) : QString();
    // Leave a seed being typed alone while it is the locked one.
    if (!(editor->hasFocus() && locked && RunRequest::parseSeed(editor->text()) == locked))
        editor->setText(shown);
    editor->setPlaceholderText(last ? QStringLiteral("Seed %1").arg(*last)
                                    : QStringLiteral("Seed: random"));
    m_seed->update();
}

// The editor already holds the proposed text when this runs. `limitedWrite` compares it with the
// last accepted text and yields the text to keep, or no value when the edit is refused.
void TakeSection::avoidEdited(const QString& proposed) {
    QLineEdit* editor = m_avoid->editor();
    if (const auto written = limitedWrite(m_avoidText, proposed, m_maxCharacters)) {
        m_avoidText = *written;
        if (editor->text() != m_avoidText) {
            // The cursor is read before `setText` moves it, and capped to the new length: a cursor
            // at 205 in a text cut to 200 lands at 200.
            const int cursor = std::min<int>(editor->cursorPosition(), m_avoidText.size());
            editor->setText(m_avoidText);
            editor->setCursorPosition(cursor);
        }
        showAvoidCount();
        emit avoidTextChanged(m_avoidText);
    } else if (editor->text() != m_avoidText) {
        // A refused edit puts the accepted text back and emits nothing, since that text has not
        // changed.
        editor->setText(m_avoidText);
    }
}

// Must follow each change of `m_avoidText`. With a limit of 200, 199 characters show a grey
// "199/200" and the 200th turns it red; an empty text shows no counter.
void TakeSection::showAvoidCount() {
    const qsizetype count = characterCount(m_avoidText);
    m_avoid->setTrailingText(
        m_avoidText.isEmpty() ? QString() : QStringLiteral("%1/%2").arg(count).arg(m_maxCharacters),
        count >= m_maxCharacters ? rgb(0.8, 0.25, 0.25) : grey(0.5));
}

} // namespace quorvel
