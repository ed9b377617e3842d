#pragma once

#include <QAbstractButton>

namespace quorvel {

// The header's "Sign Out" button: white text on a dark rounded rectangle, no other chrome.
// It takes the keyboard focus only by Tab (Space presses it then), so a click leaves the
// description editor as it was.
class SignOutButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 8;

    explicit SignOutButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvel
