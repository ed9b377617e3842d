#pragma once

#include "ui/kit/TextStyle.h"

#include <QString>
#include <QWidget>

namespace quorvel {

// One line of text in a text style, as the screens place their labels: as large as the text
// (plus its contents margins), drawn in the contents rectangle by `alignment`. It has no
// background and takes no clicks (they reach the widget behind it).
class TextLabel : public QWidget {
    Q_OBJECT

public:
    TextLabel(const QString& text, const TextStyle& style,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
              QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    const TextStyle& style() const { return m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    TextStyle m_style;
    Qt::Alignment m_alignment;
};

} // namespace quorvel
