#pragma once

#include <QMargins>
#include <QWidget>
#include <functional>

namespace quorvel {

// The tempo slider: a 4-point track with its filled part and a 16-point thumb whose centre
// marks the value, exactly 16 points high and as wide as it is laid out. Only the thumb
// takes the pointer: pressing it already moves the value under the pointer, dragging keeps
// doing so, and each of these updates writes `value` (whole numbers) and then tells
// `onValueChanged`, whether the value changed or not. Presses elsewhere pass to the parent.
// It takes the keyboard focus by Tab (a ring around the thumb shows it): the arrow keys move
// the value by 1, Page Up and Page Down by 10, Home and End to the ends; each key that moves
// the value tells `onValueChanged` like a drag does. Screen readers see a slider with its
// value, which they can set and step.
class CustomBPMSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

public:
    static constexpr int bodyHeight = 16;
    static constexpr qreal thumbSize = 16;
    static constexpr qreal trackHeight = 4;

    CustomBPMSlider(double value, double lowerBound, double upperBound,
                    std::function<void()> onValueChanged, QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Sets the value from the owner: redraws, emits valueChanged when it differs, and does
    // not call onValueChanged.
    void setValue(double value);
    double lowerBound() const { return m_lower; }
    double upperBound() const { return m_upper; }
    void setRange(double lowerBound, double upperBound);
    void setOnValueChanged(std::function<void()> callback) {
        m_onValueChanged = std::move(callback);
    }
    // Moves the value as the user does (the keys, a screen reader): clamped to the range,
    // rounded to a whole number, and told to `onValueChanged` when it changed.
    void stepTo(double value);

    // The update rule: the value at `x` points from the track's leading edge of a track
    // `width` points wide, rounded to a whole number (halves away from zero).
    static double valueAt(double x, double width, double lowerBound, double upperBound);

    // Room around the track for the thumb standing over its ends and its shadow.
    static QMargins overhang();
    QRectF bodyRect() const;
    QRectF thumbRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The share of the track that the value fills, within 0...1.
    double fraction() const;
    void dragTo(qreal widgetX);

    double m_value;
    double m_lower;
    double m_upper;
    std::function<void()> m_onValueChanged;
    bool m_dragging = false;
};

} // namespace quorvel
