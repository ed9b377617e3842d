#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace quorvel {

class SignOutButton;

// The content of the composer's header bar: the 32-point logo, the title "Quorvel" and, only
// while somebody is signed in, the account group (the e-mail address and Sign Out) at the
// trailing end. Padding 32 at the sides and 20 above and below. The bar's white surface, its
// shadow and the rule under it belong to the screen, which paints the surfaces of all its
// parts in one pass; this widget is transparent, and clicks outside the button pass through.
class HeaderBar : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal logoSize = 32;
    static constexpr qreal paddingX = 32;
    static constexpr qreal paddingY = 20;

    explicit HeaderBar(QWidget* parent = nullptr);

    // The signed-in address; none hides the account group.
    void setEmail(const std::optional<QString>& email);
    const std::optional<QString>& email() const { return m_email; }
    bool showsAccountGroup() const { return m_email.has_value(); }

    SignOutButton* signOutButton() const { return m_signOut; }
    QRectF logoRect() const;
    QRectF titleRect() const;
    QRectF emailRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();

    std::optional<QString> m_email;
    SignOutButton* m_signOut;
};

} // namespace quorvel
