/*
 * Keeps a single window geometry, as the bytes Qt makes of it, under one key of the user's store;
 * each call opens the store anew.
 */
#include "app/WindowGeometry.h"

#include "platform/KeyValueStore.h"

#include <QWidget>

namespace quorvel::windowGeometry {

namespace {

const QString key = QStringLiteral("windowGeometry");

} // namespace

bool restore(QWidget& window) {
    const platform::KeyValueStore store(platform::KeyValueStore::standardFilePath());
    const std::optional<QByteArray> saved = store.value(key);
    // With nothing saved, && stops before the dereference.
    return saved && window.restoreGeometry(*saved);
}

void remember(const QWidget& window) {
    platform::KeyValueStore store(platform::KeyValueStore::standardFilePath());
    store.setValue(key, window.saveGeometry());
}

} // namespace quorvel::windowGeometry
