#pragma once

#include "ui/signin/SignInField.h"

namespace quorvel {

class EyeButton;

// The password row of the sign-in card: an entry in the password echo mode, which shows one
// "•" per character while keeping the real text in the field itself (so any edit, in the
// middle, by paste or by selection, changes exactly what the user sees changing) and never
// lets the text be copied or dragged out, followed by the eye button. The eye button
// switches between the hidden entry and the clear one, keeping the text, the insertion point
// and the focus. Both show the same placeholder in words ("Password"), which no one takes for
// a password already typed.
class PasswordField : public SignInField {
    Q_OBJECT

public:
    explicit PasswordField(QWidget* parent = nullptr);

    QString password() const { return text(); }
    bool showPassword() const { return m_showPassword; }
    void setShowPassword(bool show);
    // What the empty field says ("Password", or the rule a new password must meet).
    void setPlaceholder(const QString& text);

    EyeButton* eyeButton() const { return m_eye; }

signals:
    void showPasswordChanged(bool show);

private:
    EyeButton* m_eye;
    bool m_showPassword = false;
    QString m_placeholder = QStringLiteral("Password");
};

} // namespace quorvel
