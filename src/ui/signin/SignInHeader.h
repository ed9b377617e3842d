#pragma once

#include "ui/kit/Logo.h"

#include <QWidget>

namespace quorvel {

// The header over the sign-in card: the logo fitted into 64 × 64, 20 points of space, then
// the title "Quorvel" (face 32 bold, ink), 8 points of space and the tagline
// "Create any sound." (face 14 regular, ink), all centred. Clicks on it stay here.
class SignInHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int logoSide = 64;

    explicit SignInHeader(QWidget* parent = nullptr);

    const Logo& logo() const { return m_logo; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Logo m_logo;
};

} // namespace quorvel
