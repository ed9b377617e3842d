/*
 * Builds two grids of key buttons and makes them a single stop of the Tab order. The buttons are
 * kept in one list, major keys before minor ones, and a position in that list gives the row and
 * column for arrow keys. One index names the button that Tab reaches; it follows the focus, or the
 * selection while no button has the focus. Presses go out through the callback, and the selection
 * comes back through setSelectedKey.
 */
#include "ui/composer/KeySection.h"

#include "ui/composer/KeyButton.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextLabel.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace quorvel {

QUORVEL_ACCESSIBLE_INTERFACE(KeySection, accessibility::GroupAccessible)

namespace {

constexpr int columns = 6;

} // namespace

KeySection::KeySection(std::function<void(MusicalKey)> onKeyPressed, QWidget* parent)
    : QWidget(parent)
    , m_onKeyPressed(std::move(onKeyPressed)) {
    setAccessibleName(QStringLiteral("Key"));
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
    for (KeyButton* button : std::as_const(m_buttons))
        button->installEventFilter(this);
    // Buttons start outside the Tab order, so without this Tab could not enter the grid before the
    // first selection is set.
    setTabStop(0);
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
        // Cells fill row by row: index 7 lands in row 1, column 1.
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
    bool focused = false;
    // With no selected key nothing matches below, so the stop falls back to the first button.
    int selected = 0;
    for (int index = 0; index < m_buttons.size(); ++index) {
        KeyButton* button = m_buttons.at(index);
        button->setSelected(key == button->key());
        focused = focused || button->hasFocus();
        if (key == button->key())
            selected = index;
    }
    // While a key holds the focus the stop stays with it; otherwise Tab comes back to the
    // selected key.
    if (!focused)
        setTabStop(selected);
}

KeyButton* KeySection::tabStop() const {
    return m_buttons.value(m_tabStop);
}

void KeySection::setTabStop(int index) {
    m_tabStop = index;
    // Exactly one button accepts Tab; the others are taken out, so a second Tab leaves the grid.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons.at(i)->setFocusPolicy(i == index ? Qt::TabFocus : Qt::NoFocus);
}

bool KeySection::eventFilter(QObject* watched, QEvent* event) {
    // The cast pointer is only compared with the list, never dereferenced, so an object that is
    // not one of the buttons just gives -1.
    const int index = static_cast<int>(m_buttons.indexOf(static_cast<KeyButton*>(watched)));
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Focus can also arrive by other ways than the arrow keys, so the stop is updated here
        // too. The event then goes on to the button, which needs it to draw its ring.
        setTabStop(index);
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return QWidget::eventFilter(watched, event);
        // Both groups count as one grid of 24 / 6 = 4 rows. Down from index 7 (row 1, column 1)
        // gives 2 * 6 + 1 = 13, so it crosses from the major keys to the minor ones.
        const int rows = static_cast<int>(m_buttons.size()) / columns;
        int row = index / columns;
        int column = index % columns;
        switch (key->key()) {
        case Qt::Key_Left:
            column = std::max(0, column - 1);
            break;
        case Qt::Key_Right:
            column = std::min(columns - 1, column + 1);
            break;
        case Qt::Key_Up:
            row = std::max(0, row - 1);
            break;
        case Qt::Key_Down:
            row = std::min(rows - 1, row + 1);
            break;
        // Home and End stay within the row: from index 15 (row 2, column 3) they lead to 12 and
        // 17.
        case Qt::Key_Home:
            column = 0;
            break;
        case Qt::Key_End:
            column = columns - 1;
            break;
        default:
            // Other keys, Space among them, go on to the button itself.
            return QWidget::eventFilter(watched, event);
        }
        const int next = row * columns + column;
        if (next != index) {
            setTabStop(next);
            m_buttons.at(next)->setFocus(Qt::TabFocusReason);
        }
        // The key is consumed even at an edge where nothing moves; otherwise the button's own
        // arrow key handling would shift the focus.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

KeyButton* KeySection::button(MusicalKey key) const {
    for (KeyButton* button : m_buttons) {
        if (button->key() == key)
            return button;
    }
    // A key without a button gives null, so callers have to allow for it.
    return nullptr;
}

} // namespace quorvel
