#pragma once

#include <QAbstractButton>

namespace quorvel {

// The button after the password field that shows or hides the password: 32 × 32, all of it
// clickable, with the "eye.slash.fill" symbol while the password is shown and "eye.fill"
// while it is hidden, at symbol size 14 in grey 0.4. It takes the keyboard focus only by Tab
// (Space presses it then, and a ring shows the focus), so clicking it leaves the focus in the
// field.
class EyeButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 32;

    explicit EyeButton(QWidget* parent = nullptr);

    bool showsPassword() const { return m_showsPassword; }
    void setShowsPassword(bool shows);

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showsPassword = false;
};

} // namespace quorvel
