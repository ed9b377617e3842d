#include "ui/composer/KeySection.h"

#include "ui/composer/KeyButton.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextLabel.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int columns = 6;

} // namespace

KeySection::KeySection(std::function<void(MusicalKey)> onKeyPressed, QWidget* parent)
    : QWidget(parent)
    , m_onKeyPressed(std::move(onKeyPressed)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new TextLabel(QStringLiteral("KEY"), TextStyle{10, QFont::Medium, grey(0.4)},
                                    Qt::AlignLeft | Qt::AlignVCenter, this));
    auto* groups = new QVBoxLayout;
    groups->setSpacing(6);
    addGroup(QStringLiteral("MAJOR"), MusicalKey::majorKeys(), groups);
    addGroup(QStringLiteral("MINOR"), MusicalKey::minorKeys(), groups);
    column->addLayout(groups);
}

void KeySection::addGroup(const QString& label, const std::array<MusicalKey, 12>& keys,
                          QVBoxLayout* groups) {
    auto* group = new QVBoxLayout;
    group->setSpacing(4);
    group->addWidget(new TextLabel(label, TextStyle{8, QFont::Medium, grey(0.5)},
                                   Qt::AlignLeft | Qt::AlignVCenter, this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    for (int index = 0; index < int(keys.size()); ++index) {
        const MusicalKey key = keys[index];
        auto* button = new KeyButton(
            key, false,
            [this, key] {
                if (m_onKeyPressed)
                    m_onKeyPressed(key);
            },
            this);
        grid->addItem(new OverhangItem(button, KeyButton::overhang()), index / columns,
                      index % columns);
        m_buttons.append(button);
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    group->addLayout(grid);
    groups->addLayout(group);
}

void KeySection::setSelectedKey(std::optional<MusicalKey> key) {
    for (KeyButton* button : std::as_const(m_buttons))
        button->setSelected(key == button->key());
}

KeyButton* KeySection::button(MusicalKey key) const {
    for (KeyButton* button : m_buttons) {
        if (button->key() == key)
            return button;
    }
    return nullptr;
}

} // namespace quorvel
