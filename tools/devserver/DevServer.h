#pragma once

#include "devserver/DevServerSettings.h"
#include "fakes/FakeAuthServer.h"
#include "fakes/FakeReplicateServer.h"
#include "fakes/FakeStorageServer.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace quorvel::devserver {

// The development server: the fake auth service under "/auth/v1", its project's Storage
// under "/storage/v1" and the fake prediction service under "/v1" (outputs under
// "/outputs") on one HTTP server bound to 127.0.0.1,
// serving on a thread of its own, with its state in one data folder.
class DevServer {
public:
    explicit DevServer(DevServerSettings settings);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds and starts serving; throws `platform::Failure` when the port cannot be had.
    void start();
    // Stops serving and ends injected delays; safe to call more than once.
    void stop();

    int port() const { return m_port; }
    QString rootURL() const;
    const QString& dataDirectory() const { return m_dataDirectory; }
    const DevServerSettings& settings() const { return m_settings; }

    // The variables that point Quorvel at this server, in order.
    QList<QPair<QString, QString>> environment() const;
    // The same as shell lines ("export NAME='value'").
    QString environmentBlock() const;
    // What the server prints when it starts, the environment block included.
    QString banner() const;

    // The Storage stand-in (tests turn its faults on).
    fakes::FakeStorageServer& storage() { return *m_storage; }

    // Confirms a sign-up as the link of its confirmation mail would; false for no such user.
    bool confirm(const QString& email) { return m_auth->confirmUser(email); }

private:
    DevServerSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_dataDirectory;
    std::unique_ptr<fakes::FakeAuthServer> m_auth;
    std::unique_ptr<fakes::FakeReplicateServer> m_replicate;
    std::unique_ptr<fakes::FakeStorageServer> m_storage;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace quorvel::devserver
