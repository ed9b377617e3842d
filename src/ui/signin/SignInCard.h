#pragma once

#include "ui/kit/Shadow.h"

#include <QWidget>

namespace quorvel {

// The surface of the sign-in card: a rounded rectangle of radius 12 filled with
// (0.99, 0.99, 0.98). Its shadow (`shadow`) reaches beyond the card, so the widget behind
// the card draws it. Clicks on the card stay here.
class SignInCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 424;
    static constexpr qreal cornerRadius = 12;
    static const Shadow shadow;

    explicit SignInCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace quorvel
