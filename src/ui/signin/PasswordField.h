#pragma once

#include "ui/signin/SignInField.h"

namespace quorvel {

class EyeButton;

// The password row of the sign-in card: an entry in the password echo mode, which shows one
// "•" per character while keeping the real text in the field itself (so any edit, in the
// middle, by paste or by selection, changes exactly what the user sees changing) and never
// lets the text be copied or dragged out, followed by the eye button. The eye button
// switches between the hidden entry (placeholder "••••••••") and the clear one (placeholder
// "Password"), keeping the text, the insertion point and the focus.
class PasswordField : public SignInField {
    Q_OBJECT

public:
    explicit PasswordField(QWidget* parent = nullptr);

    QString password() const { return text(); }
    bool showPassword() const { return m_showPassword; }
    void setShowPassword(bool show);

    EyeButton* eyeButton() const { return m_eye; }

private:
    EyeButton* m_eye;
    bool m_showPassword = false;
};

} // namespace quorvel
