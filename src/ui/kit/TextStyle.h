#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace quorvel {

// How a label is set: the application face at a size and weight, a colour, and letter
// spacing (tracking) in points, -0.5 unless a screen says otherwise.
struct TextStyle {
    qreal size = 12;
    QFont::Weight weight = QFont::Normal;
    QColor colour = Qt::black;
    qreal tracking = -0.5;

    QFont font() const;
    // The size a single line of `text` takes: its advance and the font's line height.
    QSizeF measure(const QString& text) const;
    // Draws `text` on one line, placed in `rect` by `alignment`.
    void draw(QPainter& painter, const QRectF& rect, const QString& text,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) const;
};

} // namespace quorvel
