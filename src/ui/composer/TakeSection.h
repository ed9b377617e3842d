#pragma once

#include <QAbstractButton>
#include <QPainterPath>
#include <QWidget>
#include <optional>

class QLineEdit;

namespace quorvel {

class CountStepper;
class TextLabel;

// A switch of the take section ("Loop-ready", "Keep the full mix"): a row in the look of the
// part buttons (a rounded white row, dark-edged while on) with a glyph, its name and a small
// switch.
class LoopToggle : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int bodyHeight = 36;
    static constexpr qreal cornerRadius = 10;

    // The "Loop-ready" switch.
    explicit LoopToggle(QWidget* parent = nullptr);
    LoopToggle(const QString& name, QPainterPath glyph, const QString& toolTip,
               QWidget* parent = nullptr);

    QRectF bodyRect() const;
    // The switch at the row's right end.
    QRectF switchRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QPainterPath m_glyph;
};

// A one-line field in a rounded white box (edged dark while it has focus), with a grey
// placeholder; the box of the seed and of the text to avoid.
class FieldBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int bodyHeight = 36;
    static constexpr qreal cornerRadius = 10;

    FieldBox(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* editor() const { return m_editor; }
    QRectF bodyRect() const;
    // Room kept free at the right end of the box (for a counter or a button).
    void setTrailingSpace(int points);
    // A control (a child of the box) centred in that room.
    void setTrailingWidget(QWidget* widget);
    // Drawn at the right end inside the trailing space: a counter, or nothing when empty.
    void setTrailingText(const QString& text, const QColor& colour);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeEditor();

    QLineEdit* m_editor;
    int m_trailing = 0;
    QWidget* m_trailingWidget = nullptr;
    QString m_trailingText;
    QColor m_trailingColour;
};

// The lock of the seed: a closed dark lock while a seed is locked, an open grey one otherwise.
class SeedLockButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 24;
    explicit SeedLockButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side, side}; }
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_locked = false;
};

// The composer's take section, below the parts: the label "TAKE", then a row of the
// Loop-ready switch and the seed (a field that shows the locked seed, or the last one in grey,
// and its lock), under it the field of what the model should avoid, at most
// `maxCharacters` characters under the description's rules, with its counter, and last a row
// of the "Keep the full mix" switch and how many runs go at once (1 to 8). It holds no
// state of its own beyond what it shows: the owner sets it and decides what each change does.
class TakeSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int seedWidth = 150;

    explicit TakeSection(int maxCharacters, QWidget* parent = nullptr);

    // How far the rows' shadows reach past the section's body; the section is placed through
    // an OverhangItem with it.
    static QMargins overhang();
    // The section without its overhang.
    QRectF bodyRect() const;

    void setLoopReady(bool on);
    void setAvoidText(const QString& text);
    // The locked seed, if any; else the last seed in grey ("Seed 1234"), or "Seed: random".
    void setSeed(std::optional<qint64> locked, std::optional<qint64> last);
    void setKeepMix(bool on);
    void setRunsAtOnce(int runs);

    LoopToggle* loopToggle() const { return m_loop; }
    FieldBox* avoidBox() const { return m_avoid; }
    FieldBox* seedBox() const { return m_seed; }
    SeedLockButton* lockButton() const { return m_lock; }
    LoopToggle* keepMixToggle() const { return m_keepMix; }
    CountStepper* runsAtOnceStepper() const { return m_runsAtOnce; }
    const QString& avoidText() const { return m_avoidText; }

signals:
    void loopReadyToggled(bool on);
    // The text to avoid, after the character limit.
    void avoidTextChanged(const QString& text);
    // A seed typed into the seed field (no value when the field was emptied).
    void seedTyped(std::optional<qint64> seed);
    void lockPressed();
    void keepMixToggled(bool on);
    void runsAtOnceChosen(int runs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void avoidEdited(const QString& proposed);
    void showAvoidCount();

    int m_maxCharacters;
    LoopToggle* m_loop;
    FieldBox* m_seed;
    SeedLockButton* m_lock;
    FieldBox* m_avoid;
    LoopToggle* m_keepMix;
    CountStepper* m_runsAtOnce;
    QString m_avoidText;
};

} // namespace quorvel
