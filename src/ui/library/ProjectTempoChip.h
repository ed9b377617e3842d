#pragma once

#include "ui/library/FilterChip.h"

class QMenu;
class QSpinBox;

namespace quorvel {

class ProjectTempo;

// The library header's control of the project tempo and key: a chip, dark while the setting
// is on, that says it ("Project tempo" while off, "124 BPM · Am" while on) and opens a menu
// that turns it on or off, sets the tempo (60 to 200) and picks the key among the 24 or none.
// With the keyboard focus on the chip the tempo answers the composer slider's keys: Left and
// Down one less, Right and Up one more, Page Up and Page Down ten, Home 60, End 200.
class ProjectTempoChip : public FilterChip {
    Q_OBJECT

public:
    // `tempo` is the caller's and must outlive the chip.
    explicit ProjectTempoChip(ProjectTempo& tempo, QWidget* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    QSpinBox* tempoBox() const { return m_tempoBox; }

    // What the chip says for the current setting.
    QString label() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showSetting();

    ProjectTempo& m_tempo;
    QMenu* m_menu;
    QAction* m_onAction;
    QSpinBox* m_tempoBox;
    QMenu* m_keyMenu;
};

} // namespace quorvel
