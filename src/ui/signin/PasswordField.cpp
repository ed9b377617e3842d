#include "ui/signin/PasswordField.h"

#include "ui/signin/EyeButton.h"

#include <QLineEdit>

namespace quorvel {

PasswordField::PasswordField(QWidget* parent)
    : SignInField(QString(), parent)
    , m_eye(new EyeButton(this)) {
    setTrailing(m_eye);
    connect(m_eye, &EyeButton::clicked, this, [this] { setShowPassword(!m_showPassword); });
    setShowPassword(false);
}

void PasswordField::setShowPassword(bool show) {
    m_showPassword = show;
    QLineEdit* edit = lineEdit();
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = edit->selectionLength();
    edit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    // The echo mode sets the input method's hints for the hidden entry; the clear one keeps
    // the password away from predictions and automatic capitals too.
    if (show)
        edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                  Qt::ImhNoPredictiveText);
    edit->setPlaceholderText(m_placeholder);
    if (selectionStart >= 0 && selectionLength > 0) {
        // setSelection leaves the insertion point at its second argument's end.
        if (cursor == selectionStart)
            edit->setSelection(selectionStart + selectionLength, -selectionLength);
        else
            edit->setSelection(selectionStart, selectionLength);
    } else {
        edit->setCursorPosition(cursor);
    }
    m_eye->setShowsPassword(show);
    emit showPasswordChanged(show);
}

void PasswordField::setPlaceholder(const QString& text) {
    m_placeholder = text;
    lineEdit()->setPlaceholderText(text);
}

} // namespace quorvel
