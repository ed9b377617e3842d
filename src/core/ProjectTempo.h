#pragma once

#include "core/ProjectSetting.h"

#include <QObject>
#include <QString>
#include <optional>

namespace quorvel {

// The project tempo and key of the signed-in user: off until they turn it on, and then what
// they chose last, in any window or session (kept in the shared key-value store under their
// address). The library header changes it; the player, the cards and what is written out
// follow it. Lives on the main thread.
class ProjectTempo : public QObject {
    Q_OBJECT

public:
    explicit ProjectTempo(QObject* parent = nullptr);

    const ProjectSetting& setting() const { return m_setting; }
    bool isOn() const { return m_setting.on; }

    void setOn(bool on);
    // Clamped to 60 ... 200.
    void setBpm(int bpm);
    void setKey(std::optional<MusicalKey> key);

    // Whose setting this is: theirs is recalled (off for a user who never chose one, and while
    // nobody is signed in), and changes are kept for them.
    void setUserEmail(const std::optional<QString>& email);

    // The stored form of a setting, and back (a value that does not read is the default).
    static QByteArray toBytes(const ProjectSetting& setting);
    static ProjectSetting fromBytes(const QByteArray& bytes);

signals:
    void changed();

private:
    void apply(const ProjectSetting& setting);

    ProjectSetting m_setting;
    std::optional<QString> m_email;
};

} // namespace quorvel
