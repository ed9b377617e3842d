#pragma once

#include "core/StemType.h"

#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>

namespace quorvel {

class StemSelectionButton;

// The composer's parts section: the label "SELECT PARTS", one button per part in the order
// vocals, drums, bass, other, 6 points apart, and, only while no part is chosen, the hint
// "select at least one part" behind an orange dot, whose room stays while it is hidden (so
// nothing below moves when the first part is chosen). The owner says which parts are chosen
// and decides what a press does.
class PartsSection : public QWidget {
    Q_OBJECT

public:
    static QString hintText() { return QStringLiteral("select at least one part"); }

    explicit PartsSection(std::function<void(StemType)> onStemPressed, QWidget* parent = nullptr);

    // Marks the chosen parts and shows the hint exactly while there are none.
    void setSelectedStems(const QSet<StemType>& stems);
    StemSelectionButton* button(StemType stem) const;
    // The hint row (the dot and its text).
    QWidget* hint() const { return m_hint; }

private:
    std::function<void(StemType)> m_onStemPressed;
    QList<StemSelectionButton*> m_buttons;
    QWidget* m_hint;
};

} // namespace quorvel
