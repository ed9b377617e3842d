#pragma once

#include <QWidget>

class QLineEdit;

namespace quorvel {

// A single-line entry of the sign-in card: a frameless line edit (face 14 regular, ink
// text and cursor) on a white rounded rectangle of radius 8, with a border drawn over it
// along the same shape: ink and 1.5 wide while the entry has the keyboard focus, grey 0.85
// and 1 wide otherwise. The text stands 14 from the left and right and 12 from the top and
// bottom; an optional trailing widget (the eye button of the password row) stands 8 from the
// right edge, centred in height, after the text. A click anywhere on the rectangle puts the
// focus into the entry.
class SignInField : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 8;
    static constexpr int paddingX = 14;
    static constexpr int paddingY = 12;
    static constexpr int trailingInset = 8;

    explicit SignInField(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;
    bool hasEntryFocus() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void entryFocusChanged(bool focused);

protected:
    // Puts `widget` (a child of this field) after the text; the field keeps it placed.
    void setTrailing(QWidget* widget);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int textHeight() const;
    void place();

    QLineEdit* m_edit;
    QWidget* m_trailing = nullptr;
};

} // namespace quorvel
