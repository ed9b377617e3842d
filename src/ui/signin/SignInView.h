#pragma once

#include "ui/signin/SkyBackground.h"

#include <QWidget>
#include <optional>

namespace quorvel {

class AuthenticationViewModel;
class ErrorLine;
class ModeSwitchButton;
class PasswordField;
class SignInCard;
class SignInField;
class SignInHeader;
class SubmitButton;

// The screen shown while nobody is signed in: one card with the e-mail field, the password
// row, an error line, the submit button and the switch between signing in and creating an
// account, under the logo, name and tagline, on a light sky of a gradient and two clouds of
// blurred ellipses. It never becomes smaller than 500 × 550.
//
// It calls signIn or signUp of the shared account session and draws from its isLoading and
// errorMessage; when a request succeeds the session's isAuthenticated turns true and the
// window replaces this screen. The typed e-mail, password and mode are this screen's own and
// go with it. The submit button works while the session is idle and both fields hold text;
// Return in the password field submits whenever both fields hold text. Switching the mode
// dismisses the session's error and keeps the fields. A click on the background (anywhere
// the header and the card do not cover) takes the keyboard focus out of the fields.
//
// Creating an account asks for the password twice: a second entry under the password, shown
// only then, hidden or clear as the eye button says. Submitting a new account while the two
// differ is refused with a line under the fields and sends nothing; typing in either
// password entry or switching the mode takes that line away.
//
// The screen starts with the keyboard focus in the e-mail field; Return there moves it to the
// password, and when creating an account Return in the password moves it to the repeated
// one, where Return submits; Tab runs e-mail, password, its eye button, the repeated password
// (when creating an account), the submit button, the mode switch.
class SignInView : public QWidget {
    Q_OBJECT

public:
    enum class Field { email, password, repeatedPassword };

    static constexpr int minimumWidth = 500;
    static constexpr int minimumHeight = 550;

    explicit SignInView(AuthenticationViewModel& auth, QWidget* parent = nullptr);

    QString email() const;
    QString password() const;
    QString repeatedPassword() const;
    bool isSignUp() const { return m_isSignUp; }
    bool showPassword() const;
    // The field holding the keyboard focus, if one does.
    std::optional<Field> focusedField() const;

    // The parts, for the window's focus handling and for inspection.
    SignInHeader* header() const { return m_header; }
    SignInCard* card() const { return m_card; }
    SignInField* emailField() const { return m_email; }
    PasswordField* passwordField() const { return m_password; }
    // The second password entry of a new account; it and its caption are hidden when signing in.
    SignInField* repeatField() const { return m_repeat; }
    ErrorLine* errorLine() const { return m_error; }
    SubmitButton* submitButton() const { return m_submit; }
    ModeSwitchButton* modeSwitch() const { return m_modeSwitch; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildCard();
    void submit();
    void submitFromPasswordField();
    void submitFromRepeatField();
    void followEyeButton();
    void switchMode();
    void refresh();
    void layOutContent();

    AuthenticationViewModel& m_auth;
    bool m_isSignUp = false;
    bool m_appeared = false;
    SignInHeader* m_header;
    SignInCard* m_card;
    SignInField* m_email = nullptr;
    PasswordField* m_password = nullptr;
    QWidget* m_repeatBlock = nullptr;
    SignInField* m_repeat = nullptr;
    // The refusal of a new account whose two passwords differ; shown in place of the
    // session's error until a password entry changes or the mode switches.
    bool m_mismatch = false;
    ErrorLine* m_error = nullptr;
    SubmitButton* m_submit = nullptr;
    ModeSwitchButton* m_modeSwitch = nullptr;
    SkyBackground m_sky;
};

} // namespace quorvel
