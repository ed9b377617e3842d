#pragma once

#include <QString>
#include <QWidget>

namespace quorvel {

// The composer's error box: a red-tinged exclamation mark and the message verbatim, wrapped
// over as many lines as it needs, with padding 12 on a pale red box of corner radius 2 and
// a 1-point border. As wide as its column; its height follows from the width.
class ErrorBox : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal padding = 12;

    explicit ErrorBox(QWidget* parent = nullptr);

    const QString& message() const { return m_message; }
    void setMessage(const QString& message);

    QRectF iconRect() const;
    QRectF textRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A box that appears is announced to screen readers as an alert.
    void showEvent(QShowEvent* event) override;

private:
    // The height of the wrapped message in a text column `width` points wide.
    qreal textHeight(qreal width) const;
    static qreal textLeft();

    QString m_message;
};

} // namespace quorvel
