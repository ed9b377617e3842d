#pragma once

#include <QWidget>

namespace quorvel {

// The content of the library column's header: the stack symbol and "LIBRARY" at the leading
// end and, only while the library holds sounds, a dark capsule with their number at the
// trailing end. Padding 36 at the sides and 24 above and below. Like the header bar, its
// white surface, shadow and rule are painted by the screen; clicks pass through.
class LibraryHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal paddingX = 36;
    static constexpr qreal paddingY = 24;

    explicit LibraryHeader(QWidget* parent = nullptr);

    qsizetype count() const { return m_count; }
    void setCount(qsizetype count);
    // The number as the badge shows it; empty while there is no badge.
    QString badgeText() const;
    // The capsule of the badge; empty while there is none.
    QRectF badgeRect() const;
    QRectF symbolRect() const;
    QRectF titleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal contentHeight() const;

    qsizetype m_count = 0;
};

} // namespace quorvel
