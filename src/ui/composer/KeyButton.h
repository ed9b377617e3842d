#pragma once

#include "core/MusicalKey.h"

#include <QAbstractButton>
#include <QMargins>
#include <functional>

namespace quorvel {

// One musical key of the composer's key grid: the key's name on a rounded tile that fills
// its grid cell, 26 points high. The owner says whether it is the selected key; the button
// keeps only whether the pointer is over it, and runs `action` on a click (or Space while it
// holds the keyboard focus, which only its section hands it; a ring shows the focus).
class KeyButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged)

public:
    static constexpr int bodyHeight = 26;
    static constexpr qreal cornerRadius = 8;

    KeyButton(MusicalKey key, bool isSelected, std::function<void()> action,
              QWidget* parent = nullptr);

    MusicalKey key() const { return m_key; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    bool isHovered() const { return m_hovered; }

    // Room around the tile for its shadow (see OverhangItem).
    static QMargins overhang();
    QRectF bodyRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHovered(bool hovered);

    MusicalKey m_key;
    bool m_selected;
    bool m_hovered = false;
    std::function<void()> m_action;
};

} // namespace quorvel
