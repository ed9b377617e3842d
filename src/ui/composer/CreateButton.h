#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

class QTimer;

namespace quorvel {

// The composer's Create button: full width, 36 high, corners of radius 10; a centred row of
// a 16-point glyph and the label. It has three looks:
//   generating            grey 0.25, white, a small white activity indicator, "Creating..."
//   idle and ready        grey 0.145, white, the bolt, the idle label
//   idle and not ready    grey 0.88, grey 0.55 label, the white bolt, the idle label
// and a shadow exactly while ready (whether generating or not). The owner sets readiness
// and generation, and enables the button only when it is ready and not generating.
class CreateButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int bodyHeight = 36;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal glyphSize = 16;

    static QString idleLabel() { return QStringLiteral("Create"); }
    static QString generatingLabel() { return QStringLiteral("Creating..."); }

    explicit CreateButton(QWidget* parent = nullptr);

    void setState(bool ready, bool generating);
    bool isReady() const { return m_ready; }
    bool isGenerating() const { return m_generating; }

    QColor fill() const;
    QColor labelColour() const;
    QString label() const;
    bool hasShadow() const { return m_ready; }

    // Room around the body for the shadow (see OverhangItem).
    static QMargins overhang();
    QRectF bodyRect() const;
    // Where the glyph's 16-point frame and the label stand.
    QRectF glyphRect() const;
    QRectF labelRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drawActivityIndicator(QPainter& painter, const QRectF& frame) const;
    void refreshSpinning();

    bool m_ready = false;
    bool m_generating = false;
    int m_phase = 0;
    QTimer* m_spin;
};

} // namespace quorvel
