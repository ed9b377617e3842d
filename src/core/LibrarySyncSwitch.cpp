/*
 * Stores only the off state, as the text "true" under one key, so a missing key or another value
 * reads as on.
 */
#include "core/LibrarySyncSwitch.h"

namespace quorvel {

namespace {

const QString key = QStringLiteral("library_sync_off");

} // namespace

LibrarySyncSwitch::LibrarySyncSwitch(QString storePath)
    : m_store(std::move(storePath)) {
}

bool LibrarySyncSwitch::isOn() const {
    return m_store.value(key) != QByteArray("true");
}

bool LibrarySyncSwitch::setOn(bool on) {
    return on ? m_store.remove(key) : m_store.setValue(key, QByteArrayLiteral("true"));
}

} // namespace quorvel
