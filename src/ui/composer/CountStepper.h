#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace quorvel {

// A small count to choose from a few values: a rounded white box (edged dark while it has the
// keyboard focus) with a name at the left ("Runs at once"), the value in the middle of a pair
// of minus and plus buttons at the right. Left/Down and Minus step down, Right/Up and Plus up,
// Home and End go to the ends; a click on minus or plus steps. One Tab stop. Screen readers
// meet a spin box named by its accessible name, with its value, which they can set or step.
// The owner sets the value and hears of the user's changes through `valueChosen`.
class CountStepper : public QWidget {
    Q_OBJECT

public:
    static constexpr int bodyHeight = 36;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal buttonSide = 22;

    // `values` in increasing order; `format` makes the shown value of a number ("×%1": "×4").
    CountStepper(const QString& name, QList<int> values, QString format = QStringLiteral("%1"),
                 QWidget* parent = nullptr);

    const QList<int>& values() const { return m_values; }
    int value() const { return m_values.value(m_index); }
    // The nearest of the values at or below `value` (the first when below all).
    void setValue(int value);
    // Steps to the value `steps` places up (down when negative), within the ends; tells
    // `valueChosen` when the value changed.
    void step(int steps);
    // Chooses `value` as the user would (the nearest allowed value).
    void choose(int value);
    QString valueText() const { return m_format.arg(value()); }
    const QString& name() const { return m_name; }

    QRectF bodyRect() const { return QRectF(rect()); }
    QRectF minusRect() const;
    QRectF plusRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChosen(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int indexOf(int value) const;

    QString m_name;
    QList<int> m_values;
    QString m_format;
    int m_index = 0;
    // The button under the pointer: -1 minus, +1 plus, 0 none.
    int m_hovered = 0;
};

} // namespace quorvel
