/*
 * Keeps one tempo-and-key setting in memory and mirrors it, as compact JSON, in the key-value
 * store under the user's address. Each setter copies the current setting, changes one field and
 * hands the copy to apply, which drops a copy that changes nothing, stores the rest when an
 * address is set, and then emits changed. A switch of user runs the other way: the setting is read
 * from the store and nothing is written.
 */
#include "core/ProjectTempo.h"

#include "platform/KeyValueStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quorvel {

namespace {

QString storeKey(const QString& email) {
    return QStringLiteral("library.projectTempo.") + email;
}

} // namespace

ProjectTempo::ProjectTempo(QObject* parent)
    : QObject(parent) {
}

void ProjectTempo::setOn(bool on) {
    ProjectSetting setting = m_setting;
    setting.on = on;
    apply(setting);
}

void ProjectTempo::setBpm(int bpm) {
    ProjectSetting setting = m_setting;
    setting.bpm = std::clamp(bpm, ProjectSetting::minimumBpm, ProjectSetting::maximumBpm);
    apply(setting);
}

void ProjectTempo::setKey(std::optional<MusicalKey> key) {
    ProjectSetting setting = m_setting;
    setting.key = key;
    apply(setting);
}

void ProjectTempo::setUserEmail(const std::optional<QString>& email) {
    // Set before changed is emitted, so a slot that calls a setter already stores under the new
    // address.
    m_email = email;
    ProjectSetting recalled;
    if (email) {
        const auto bytes = platform::KeyValueStore(platform::KeyValueStore::standardFilePath())
                               .value(storeKey(*email));
        if (bytes)
            recalled = fromBytes(*bytes);
    }
    // With no address or nothing stored, recalled holds the defaults; equal settings of two users
    // emit nothing.
    if (recalled == m_setting)
        return;
    m_setting = recalled;
    emit changed();
}

void ProjectTempo::apply(const ProjectSetting& setting) {
    if (setting == m_setting)
        return;
    m_setting = setting;
    if (m_email) {
        platform::KeyValueStore(platform::KeyValueStore::standardFilePath())
            .setValue(storeKey(*m_email), toBytes(setting));
    }
    emit changed();
}

QByteArray ProjectTempo::toBytes(const ProjectSetting& setting) {
    QJsonObject object{{QStringLiteral("on"), setting.on}, {QStringLiteral("bpm"), setting.bpm}};
    if (setting.key)
        object.insert(QStringLiteral("key"), setting.key->rawValue());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ProjectSetting ProjectTempo::fromBytes(const QByteArray& bytes) {
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    ProjectSetting setting;
    setting.on = object.value(QStringLiteral("on")).toBool(false);
    // A missing or non-integer bpm reads as 120, and a stored 500 reads as 200.
    setting.bpm = std::clamp(object.value(QStringLiteral("bpm")).toInt(setting.bpm),
                             ProjectSetting::minimumBpm, ProjectSetting::maximumBpm);
    setting.key = MusicalKey::fromRawValue(object.value(QStringLiteral("key")).toString());
    return setting;
}

} // namespace quorvel
