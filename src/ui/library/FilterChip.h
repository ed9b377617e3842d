#pragma once

#include <QAbstractButton>

namespace quorvel {

// A small capsule button of the library header: the part chips beside the search field (a
// checkable chip, dark while on), the sort menu's button (with a chevron) and the button that
// clears a search. Painted with the drawing kit; it takes the keyboard focus by Tab and shows
// a ring while it has it, and Space presses it.
class FilterChip : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal paddingX = 10;
    static constexpr qreal paddingY = 5;

    explicit FilterChip(const QString& text, QWidget* parent = nullptr);

    // A chevron after the text: the button opens a menu.
    void setShowsChevron(bool shows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_chevron = false;
    bool m_hovered = false;
};

} // namespace quorvel
