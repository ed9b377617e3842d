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
class KeySection : public QWidget {
    Q_OBJECT

public:
    explicit KeySection(std::function<void(MusicalKey)> onKeyPressed, QWidget* parent = nullptr);

    void setSelectedKey(std::optional<MusicalKey> key);
    // The button of `key`.
    KeyButton* button(MusicalKey key) const;
    const QList<KeyButton*>& buttons() const { return m_buttons; }

private:
    void addGroup(const QString& label, const std::array<MusicalKey, 12>& keys,
                  QVBoxLayout* groups);

    std::function<void(MusicalKey)> m_onKeyPressed;
    QList<KeyButton*> m_buttons;
};

} // namespace quorvel
