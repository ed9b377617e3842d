#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace quorvel {

// The submit button of the sign-in card: 44 high, radius 10, a centred row of a leading
// item, 10 points of space and the caption (face 13 semibold):
//
//   signing in, idle        "arrow.right"          "Sign In"
//   signing in, loading     spinning indicator     "Signing In..."
//   creating, idle          "person.badge.plus"    "Create Account"
//   creating, loading       spinning indicator     "Creating..."
//
// Enabled it is ink with white content; disabled it is grey 0.92 with grey 0.6 content (the
// indicator stays white) and does not react. Its owner decides when it is enabled.
class SubmitButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int height = 44;
    static constexpr qreal cornerRadius = 10;

    explicit SubmitButton(QWidget* parent = nullptr);

    bool isSignUp() const { return m_signUp; }
    void setSignUp(bool signUp);
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);

    // The caption drawn now.
    QString caption() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawIndicator(QPainter& painter, const QPointF& centre) const;

    bool m_signUp = false;
    bool m_loading = false;
    QVariantAnimation* m_spin;
    qreal m_phase = 0;
};

} // namespace quorvel
