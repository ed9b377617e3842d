/*
 * Shows and edits one ProjectTempo. The menu, the tempo box and the keyboard write to it, and its
 * changed signal runs showSetting(), which copies the setting back into the chip and the menu.
 * That copy must not set off new writes: the on action and the tempo box have their signals
 * blocked meanwhile, and the keys are heard through triggered, which setChecked() does not emit.
 */
#include "ui/library/ProjectTempoChip.h"

#include "core/ProjectTempo.h"
#include "ui/kit/MenuStyle.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidgetAction>

namespace quorvel {

namespace {

// The key actions' data: the case, or -1 for none.
constexpr int noKey = -1;

} // namespace

ProjectTempoChip::ProjectTempoChip(ProjectTempo& tempo, QWidget* parent)
    : FilterChip(QString(), parent)
    , m_tempo(tempo)
    , m_menu(new QMenu(this))
    , m_tempoBox(new QSpinBox) {
    setCheckable(true);
    styleMenu(*m_menu);
    setAccessibleName(QStringLiteral("Project tempo and key"));
    setToolTip(QStringLiteral("Play and save every sound at the tempo and key of your project"));

    m_onAction = m_menu->addAction(QStringLiteral("Play at the project tempo and key"));
    m_onAction->setCheckable(true);
    connect(m_onAction, &QAction::toggled, this, [this](bool on) { m_tempo.setOn(on); });

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->addWidget(new QLabel(QStringLiteral("Tempo")));
    m_tempoBox->setRange(ProjectSetting::minimumBpm, ProjectSetting::maximumBpm);
    m_tempoBox->setSuffix(QStringLiteral(" BPM"));
    m_tempoBox->setAccessibleName(QStringLiteral("Project tempo"));
    layout->addWidget(m_tempoBox);
    auto* tempoAction = new QWidgetAction(m_menu);
    // The action takes over the row, and the row's layout has made the label and the tempo box its
    // children, so all of them go with the menu.
    tempoAction->setDefaultWidget(row);
    m_menu->addAction(tempoAction);
    // Connected only after setRange(), which lifts the box's initial 0 to the minimum and emits
    // valueChanged; connected earlier, that would overwrite the project's tempo.
    connect(m_tempoBox, &QSpinBox::valueChanged, this, [this](int bpm) { m_tempo.setBpm(bpm); });

    m_keyMenu = m_menu->addMenu(QStringLiteral("Key"));
    // The group is exclusive by default, so picking a key unchecks the one before, "None"
    // included.
    auto* keys = new QActionGroup(m_keyMenu);
    const auto addKey = [&](const QString& text, int value) {
        QAction* action = m_keyMenu->addAction(text);
        action->setCheckable(true);
        action->setData(value);
        keys->addAction(action);
    };
    addKey(QStringLiteral("None"), noKey);
    m_keyMenu->addSeparator();
    for (const MusicalKey key : MusicalKey::majorKeys())
        addKey(key.rawValue(), static_cast<int>(MusicalKey::Case(key)));
    m_keyMenu->addSeparator();
    for (const MusicalKey key : MusicalKey::minorKeys())
        addKey(key.rawValue(), static_cast<int>(MusicalKey::Case(key)));
    connect(keys, &QActionGroup::triggered, this, [this](QAction* action) {
        const int value = action->data().toInt();
        m_tempo.setKey(value == noKey ? std::nullopt
                                      : std::optional(MusicalKey(MusicalKey::Case(value))));
    });

    // A click opens the menu; the chip's own check state follows the setting only.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The click has already flipped the check state of this checkable button, so it is set
        // back from the setting before the menu opens.
        showSetting();
        m_menu->popup(mapToGlobal(QPoint(0, height() + 2)));
    });
    connect(&m_tempo, &ProjectTempo::changed, this, &ProjectTempoChip::showSetting);
    // The signal tells only of later changes; this call fills in the setting as it stands now.
    showSetting();
}

QString ProjectTempoChip::label() const {
    const ProjectSetting& setting = m_tempo.setting();
    if (!setting.on)
        return QStringLiteral("Project tempo");
    QString text = QStringLiteral("%1 BPM").arg(setting.bpm);
    if (setting.key)
        text += QStringLiteral(" · ") + setting.key->rawValue();
    return text;
}

void ProjectTempoChip::showSetting() {
    const ProjectSetting& setting = m_tempo.setting();
    setChecked(setting.on);
    const QString text = label();
    // While the setting is off the label stays "Project tempo" whatever the tempo, so a change
    // from 120 to 121 then asks for no new layout.
    if (text != this->text()) {
        setText(text);
        updateGeometry();
    }
    {
        const QSignalBlocker blocker(m_onAction);
        m_onAction->setChecked(setting.on);
    }
    {
        // Without the blocker, setValue() would emit valueChanged and call setBpm() again from
        // within the handling of changed.
        const QSignalBlocker blocker(m_tempoBox);
        m_tempoBox->setValue(setting.bpm);
    }
    const int key = setting.key ? static_cast<int>(MusicalKey::Case(*setting.key)) : noKey;
    for (QAction* action : m_keyMenu->actions()) {
        // The separators are in this list too and carry no key; not being checkable, they are
        // passed over.
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == key);
    }
}

void ProjectTempoChip::keyPressEvent(QKeyEvent* event) {
    const int bpm = m_tempo.setting().bpm;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        m_tempo.setBpm(bpm - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        m_tempo.setBpm(bpm + 1);
        break;
    case Qt::Key_PageUp:
        m_tempo.setBpm(bpm + 10);
        break;
    case Qt::Key_PageDown:
        m_tempo.setBpm(bpm - 10);
        break;
    case Qt::Key_Home:
        m_tempo.setBpm(ProjectSetting::minimumBpm);
        break;
    case Qt::Key_End:
        m_tempo.setBpm(ProjectSetting::maximumBpm);
        break;
    default:
        // Other keys go to the base class, and the return leaves it to decide whether the event is
        // accepted.
        FilterChip::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace quorvel
