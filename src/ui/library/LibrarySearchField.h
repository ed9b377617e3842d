#pragma once

#include <QLineEdit>

namespace quorvel {

// The library's search field: a white rounded box with a magnifying glass, "Search sounds"
// while empty, and a clear mark at the end while it holds text. Escape clears it; its tool
// tip tells the search syntax (SoundQuery).
class LibrarySearchField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr qreal height = 28;
    static constexpr qreal radius = 8;

    explicit LibrarySearchField(QWidget* parent = nullptr);

    // The clear mark's area, in the field's coordinates.
    QRectF clearRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace quorvel
