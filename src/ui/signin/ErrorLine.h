#pragma once

#include <QWidget>

namespace quorvel {

// The error line of the sign-in card: the "exclamationmark.circle.fill" symbol (symbol size
// 11, colour (0.8, 0.3, 0.3)), 6 points of space and the message (face 11 regular, colour
// (0.65, 0.3, 0.3)), padded by 10 on a rounded rectangle of radius 6 filled with
// (1.0, 0.95, 0.95). The message wraps within the line's width (at word boundaries, inside
// a word only when one word is wider than the line), and the line grows in height with it.
class ErrorLine : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 10;
    static constexpr int spacing = 6;

    explicit ErrorLine(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // How many lines the message takes at the line's current width.
    int lineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal iconSide() const;
    qreal textWidth(int width) const;

    QString m_text;
};

} // namespace quorvel
