#include "app/DesktopNotifier.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace quorvel {

namespace {

// The desktop entry's name, which is also the icon's.
const QString desktopEntry = QStringLiteral("org.quorvel.Quorvel");

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus)
    : m_bus(std::move(bus)) {
}

void DesktopNotifier::notify(const QString& summary, const QString& body) {
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // service's own). The body may hold the service's markup: what the user typed and the
    // failures' texts are escaped so that none of it is read as markup.
    call << QStringLiteral("Quorvel") << quint32(0) << desktopEntry << summary
         << body.toHtmlEscaped() << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), desktopEntry}} << qint32(-1);
    // An absent service answers with an error, which nobody needs to hear.
    m_bus->send(call);
}

} // namespace quorvel
