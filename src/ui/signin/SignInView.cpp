#include "ui/signin/SignInView.h"

#include "accounts/AuthenticationViewModel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShadowCache.h"
#include "ui/kit/TextStyle.h"
#include "ui/signin/ErrorLine.h"
#include "ui/signin/EyeButton.h"
#include "ui/signin/ModeSwitchButton.h"
#include "ui/signin/PasswordField.h"
#include "ui/signin/SignInCard.h"
#include "ui/signin/SignInField.h"
#include "ui/signin/SignInHeader.h"
#include "ui/signin/SkyBackground.h"
#include "ui/signin/SubmitButton.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvel {

namespace {

constexpr int contentPadding = 60;
constexpr int blockSpacing = 48;
constexpr int blockLift = 40;
constexpr int cardPadding = 32;
constexpr int cardSpacing = 20;
constexpr int labelSpacing = 6;
// How near the window's bottom edge a grown card may come before the block rises.
constexpr int grownPadding = 16;

const TextStyle fieldLabelStyle{9, QFont::Medium, grey(0.4)};

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(fieldLabelStyle.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, fieldLabelStyle.colour);
    label->setPalette(palette);
    return label;
}

// A label over a field, 6 points apart, at the left.
QVBoxLayout* fieldBlock(QLabel* label, QWidget* field) {
    auto* block = new QVBoxLayout;
    block->setSpacing(labelSpacing);
    block->addWidget(label, 0, Qt::AlignLeft);
    block->addWidget(field);
    return block;
}

} // namespace

SignInView::SignInView(AuthenticationViewModel& auth, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_header(new SignInHeader(this))
    , m_card(new SignInCard(this)) {
    setMinimumSize(minimumWidth, minimumHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    buildCard();

    connect(&m_auth, &AuthenticationViewModel::isLoadingChanged, this, &SignInView::refresh);
    connect(&m_auth, &AuthenticationViewModel::errorMessageChanged, this, &SignInView::refresh);
    connect(m_email->lineEdit(), &QLineEdit::textChanged, this, &SignInView::refresh);
    for (QLineEdit* edit : {m_password->lineEdit(), m_repeat->lineEdit()})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            m_mismatch = false;
            refresh();
        });
    connect(m_password->lineEdit(), &QLineEdit::returnPressed, this,
            &SignInView::submitFromPasswordField);
    connect(m_repeat->lineEdit(), &QLineEdit::returnPressed, this,
            &SignInView::submitFromRepeatField);
    connect(m_password, &PasswordField::showPasswordChanged, this, &SignInView::followEyeButton);
    // Return in the e-mail field goes on to the password.
    connect(m_email->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { m_password->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_submit, &SubmitButton::clicked, this, &SignInView::submit);
    connect(m_modeSwitch, &ModeSwitchButton::clicked, this, &SignInView::switchMode);
    refresh();
}

void SignInView::buildCard() {
    m_email = new SignInField(QStringLiteral("you@example.com"), m_card);
    m_password = new PasswordField(m_card);
    m_repeat = new SignInField(QStringLiteral("Repeat the password"), m_card);
    m_error = new ErrorLine(m_card);
    m_submit = new SubmitButton(m_card);
    m_modeSwitch = new ModeSwitchButton(m_card);
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // The fields' captions are painted labels: screen readers get the names from here.
    m_email->lineEdit()->setAccessibleName(QStringLiteral("Email"));
    m_password->lineEdit()->setAccessibleName(QStringLiteral("Password"));
    m_repeat->lineEdit()->setAccessibleName(QStringLiteral("Repeat password"));
    followEyeButton();

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(cardSpacing);
    column->addLayout(fieldBlock(fieldLabel(QStringLiteral("EMAIL"), m_card), m_email));
    column->addLayout(fieldBlock(fieldLabel(QStringLiteral("PASSWORD"), m_card), m_password));
    // The repeated password and its caption come and go together, as one row.
    m_repeatBlock = new QWidget(m_card);
    m_repeat->setParent(m_repeatBlock);
    auto* repeatColumn =
        fieldBlock(fieldLabel(QStringLiteral("REPEAT PASSWORD"), m_repeatBlock), m_repeat);
    repeatColumn->setContentsMargins(0, 0, 0, 0);
    m_repeatBlock->setLayout(repeatColumn);
    m_repeatBlock->hide();
    column->addWidget(m_repeatBlock);
    column->addWidget(m_error);
    column->addWidget(m_submit);
    column->addWidget(m_modeSwitch, 0, Qt::AlignHCenter);
    setTabOrder(m_email->lineEdit(), m_password->lineEdit());
    setTabOrder(m_password->lineEdit(), m_password->eyeButton());
    setTabOrder(m_password->eyeButton(), m_repeat->lineEdit());
    setTabOrder(m_repeat->lineEdit(), m_submit);
    setTabOrder(m_submit, m_modeSwitch);
}

QString SignInView::email() const {
    return m_email->text();
}

QString SignInView::password() const {
    return m_password->password();
}

QString SignInView::repeatedPassword() const {
    return m_repeat->text();
}

bool SignInView::showPassword() const {
    return m_password->showPassword();
}

std::optional<SignInView::Field> SignInView::focusedField() const {
    if (m_email->hasEntryFocus())
        return Field::email;
    if (m_password->hasEntryFocus())
        return Field::password;
    if (m_repeat->hasEntryFocus())
        return Field::repeatedPassword;
    return std::nullopt;
}

QSize SignInView::sizeHint() const {
    return {720, 720};
}

void SignInView::refresh() {
    m_submit->setSignUp(m_isSignUp);
    m_submit->setLoading(m_auth.isLoading());
    m_submit->setEnabled(!m_auth.isLoading() && !email().isEmpty() && !password().isEmpty());
    m_modeSwitch->setSignUp(m_isSignUp);
    // A new password's rule is said before it is broken.
    m_password->setPlaceholder(m_isSignUp ? QStringLiteral("At least 6 characters")
                                          : QStringLiteral("Password"));
    if (m_repeatBlock->isHidden() == m_isSignUp) {
        m_repeatBlock->setVisible(m_isSignUp);
        m_card->layout()->invalidate();
    }
    const std::optional<QString> error =
        m_mismatch ? std::optional(QStringLiteral("The passwords do not match"))
                   : m_auth.errorMessage();
    // A failure to reach the service is said in plain words first, then the detail.
    m_error->setText(
        !m_mismatch && error && m_auth.isErrorUnreachable()
            ? QStringLiteral("Can't reach the sign-in service. Check your connection.") +
                  QChar(QChar::LineSeparator) + *error
            : error.value_or(QString()));
    if (m_error->isHidden() == error.has_value()) {
        m_error->setVisible(error.has_value());
        m_card->layout()->invalidate();
    }
    layOutContent();
}

void SignInView::submit() {
    // A new account whose two passwords differ is refused here, before anything is sent.
    m_mismatch = m_isSignUp && password() != repeatedPassword();
    if (m_mismatch) {
        refresh();
        return;
    }
    // A failure is already published as the session's errorMessage; nothing more is shown.
    if (m_isSignUp)
        m_auth.signUp(email(), password());
    else
        m_auth.signIn(email(), password());
}

void SignInView::submitFromPasswordField() {
    // A new account's password is repeated before it goes.
    if (m_isSignUp) {
        m_repeat->lineEdit()->setFocus(Qt::TabFocusReason);
        return;
    }
    // Unlike the button, Return does not wait for a request that is already on its way.
    if (!email().isEmpty() && !password().isEmpty())
        submit();
}

void SignInView::submitFromRepeatField() {
    if (!email().isEmpty() && !password().isEmpty())
        submit();
}

void SignInView::followEyeButton() {
    // The repeated password is hidden or clear together with the first one.
    QLineEdit* edit = m_repeat->lineEdit();
    edit->setEchoMode(m_password->showPassword() ? QLineEdit::Normal : QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                              Qt::ImhNoPredictiveText);
}

void SignInView::switchMode() {
    m_auth.setErrorMessage(std::nullopt);
    m_mismatch = false;
    m_isSignUp = !m_isSignUp;
    refresh();
}

void SignInView::layOutContent() {
    const QSize header = m_header->sizeHint();
    const int cardHeight = m_card->heightForWidth(SignInCard::cardWidth) > 0
                               ? m_card->heightForWidth(SignInCard::cardWidth)
                               : m_card->sizeHint().height();
    // The block is centred as it stands without the error line and the repeated password, so
    // that an error or the switch to a new account grows the card downwards instead of
    // pushing the fields up under the pointer; only when the window is too short for the
    // taller card does it rise.
    const int errorHeight =
        m_error->isHidden()
            ? 0
            : m_error->heightForWidth(SignInCard::cardWidth - 2 * cardPadding) + cardSpacing;
    const int repeatHeight =
        m_repeatBlock->isHidden() ? 0 : m_repeatBlock->sizeHint().height() + cardSpacing;
    const int grown = errorHeight + repeatHeight;
    const int blockHeight = header.height() + blockSpacing + cardHeight;
    const int available = height() - 2 * contentPadding;
    const int centred = contentPadding + (available - (blockHeight - grown)) / 2 - blockLift;
    const int lowest = height() - grownPadding - blockHeight;
    // Centred between the paddings and lifted; never pushed above the window's top edge.
    const int top = std::max(0, std::min(centred, std::max(lowest, centred - grown)));
    m_header->setGeometry((width() - header.width()) / 2, top, header.width(), header.height());
    m_card->setGeometry((width() - SignInCard::cardWidth) / 2, top + header.height() + blockSpacing,
                        SignInCard::cardWidth, cardHeight);
    update();
}

bool SignInView::event(QEvent* event) {
    // The card asks for a new size when its rows change (the error line wraps or goes).
    if (event->type() == QEvent::LayoutRequest)
        layOutContent();
    return QWidget::event(event);
}

void SignInView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A screen that comes into view (the first one, or a fresh one after signing out) puts
    // the insertion point into the e-mail field, so typing starts there.
    if (!event->spontaneous() && !m_appeared) {
        m_appeared = true;
        m_email->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
}

void SignInView::resizeEvent(QResizeEvent*) {
    layOutContent();
}

void SignInView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_sky.paint(painter, QRectF(rect()));
    ShadowCache::shared().drawShadow(painter, QRectF(m_card->geometry()), SignInCard::cornerRadius,
                                     SignInCard::shadow);
}

void SignInView::mousePressEvent(QMouseEvent* event) {
    // Clicks on the header and the card stay there; what arrives here hit the background.
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    event->accept();
}

} // namespace quorvel
