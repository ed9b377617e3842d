#pragma once

#include <QAbstractButton>

namespace quorvel {

// The link-style button under the submit button that switches the sign-in card between
// signing in and creating an account: a question (face 11 regular, grey 0.5), 4 points of
// space and an action word (face 11 medium, ink):
//
//   signing in   "Don't have an account?"     "Sign up"
//   signing up   "Already have an account?"   "Sign in"
class ModeSwitchButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ModeSwitchButton(QWidget* parent = nullptr);

    bool isSignUp() const { return m_signUp; }
    void setSignUp(bool signUp);

    QString question() const;
    QString action() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_signUp = false;
};

} // namespace quorvel
