#pragma once

#include "core/MusicalKey.h"

#include <QList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace quorvel {

class KeyButton;

// The composer's key section: the label "KEY", then the groups "MAJOR" and "MINOR", each a
// grid of six equal columns of key buttons in list order, 4 points apart both ways. The owner
// says which key is selected and decides what a press does. Clicks between the buttons pass
// to the screen behind.
//
// From the keyboard the grid is one stop of the Tab order: Tab enters it on the selected key
// (or C when none is), the arrow keys move within the four rows of six (stopping at the
// edges), and Space presses the key that holds the focus.
class KeySection : public QWidget {
    Q_OBJECT

public:
    explicit KeySection(std::function<void(MusicalKey)> onKeyPressed, QWidget* parent = nullptr);

    void setSelectedKey(std::optional<MusicalKey> key);
    // The button of `key`.
    KeyButton* button(MusicalKey key) const;
    const QList<KeyButton*>& buttons() const { return m_buttons; }
    // The button that Tab enters the grid on.
    KeyButton* tabStop() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTabStop(int index);
    void addGroup(const QString& label, const std::array<MusicalKey, 12>& keys,
                  QVBoxLayout* groups);

    std::function<void(MusicalKey)> m_onKeyPressed;
    QList<KeyButton*> m_buttons;
    int m_tabStop = 0;
};

} // namespace quorvel
