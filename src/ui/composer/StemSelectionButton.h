#pragma once

#include "core/StemType.h"

#include <QAbstractButton>
#include <QMargins>
#include <functional>

namespace quorvel {

// One separable part in the composer's parts list: an icon disc, the part's name and a
// check box on a rounded row as wide as its column. The owner says whether the part is
// chosen; a click runs `action`.
class StemSelectionButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)

public:
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal discSize = 28;
    static constexpr qreal checkBoxSize = 18;
    static constexpr qreal checkBoxRadius = 6;
    static constexpr int bodyHeight = 48; // the disc with 10 points above and below

    StemSelectionButton(StemType stem, bool isSelected, std::function<void()> action,
                        QWidget* parent = nullptr);

    StemType stem() const { return m_stem; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // The system symbol shown for a part: "mic.fill", "circle.grid.2x2.fill", "waveform",
    // "music.note".
    static QString symbolName(StemType stem);

    // Room around the row for its shadow (see OverhangItem).
    static QMargins overhang();
    QRectF bodyRect() const;
    QRectF discRect() const;
    QRectF checkBoxRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override;

private:
    StemType m_stem;
    bool m_selected;
    std::function<void()> m_action;
};

} // namespace quorvel
