#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace quorvel {

// Raises desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications, its Notify method, on the session bus). Without a session
// bus, or without the service, nothing happens and nobody is told: a notification is a
// courtesy. Nothing waits for the service: the call goes out and no answer is awaited. The
// session bus is joined at the first notification, not before.
class DesktopNotifier {
public:
    // On the session bus.
    DesktopNotifier() = default;
    // On `bus` (a test's private bus).
    explicit DesktopNotifier(QDBusConnection bus);

    // `summary` and `body` are plain text (escaped for the services that read markup in the
    // body). Shown as Quorvel's, with its icon, for as long as the service shows such notices.
    void notify(const QString& summary, const QString& body);

private:
    std::optional<QDBusConnection> m_bus;
};

} // namespace quorvel
