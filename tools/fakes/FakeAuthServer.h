#pragma once

#include "fakes/FakeAuthDirectory.h"
#include "fakes/FaultInjector.h"

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace quorvel::fakes {

struct FakeAuthOptions {
    // The key every request must name in its "apikey" header; any key passes when empty.
    QString anonKey;
    // Sign-ups answer with a bare user record that cannot sign in until confirmUser().
    bool confirmationRequired = false;
    std::chrono::seconds accessTokenLifetime{3600};
    // Where users and sessions are kept ("auth.json"); in memory when empty.
    QString dataFolder;
    // PBKDF2 rounds for new password hashes.
    int passwordIterations = 100'000;
    // Faults per route: "signup", "password" (sign-in), "refresh" (renewal), "logout".
    QList<FaultRule> faults;
};

// A stand-in for the hosted auth service, speaking its REST wire format under a prefix
// (normally "/auth/v1"): POST signup, POST token (grant types "password" and
// "refresh_token"), POST logout (scopes "global", "local", "others"; 204 when done).
// Access tokens are HS256 JWTs that expire after the configured lifetime; refresh tokens are
// rotated on use and revoked by logout. Errors come in the shape that the request's
// "X-Supabase-Api-Version" asks for: {"code":"<code>","message":...} when it names
// 2024-01-01 (the answer then echoes the header), else {"code":<status>,"error_code":...,
// "msg":...}. A missing or wrong "apikey" is refused with 401 as the gateway does.
class FakeAuthServer {
public:
    explicit FakeAuthServer(FakeAuthOptions options = {});
    ~FakeAuthServer();
    FakeAuthServer(const FakeAuthServer&) = delete;
    FakeAuthServer& operator=(const FakeAuthServer&) = delete;

    // Serves the routes on `server`, which must not outlive this object.
    void mount(httplib::Server& server, const std::string& prefix = "/auth/v1");

    // Serves on a server of its own on 127.0.0.1 with a free port, on its own thread;
    // returns the project URL ("http://127.0.0.1:<port>").
    QString start();
    // Stops the server of start(); its port then refuses connections.
    void stop();
    QString projectURL() const;

    void setConfirmationRequired(bool required) { m_confirmationRequired = required; }
    void setAccessTokenLifetime(std::chrono::seconds lifetime) { m_lifetime = lifetime; }
    // Adds an account as a sign-up would (confirmed unless told otherwise); false when the
    // address is taken.
    bool addUser(const QString& email, const QString& password, bool confirmed = true) {
        return m_directory.createUser(email, password, confirmed).has_value();
    }
    // Confirms an address as the link in the confirmation mail would. False for no such user.
    bool confirmUser(const QString& email) { return m_directory.confirmUser(email); }
    static QStringList routeNames() {
        return {QStringLiteral("signup"), QStringLiteral("password"), QStringLiteral("refresh"),
                QStringLiteral("logout")};
    }
    // Ends injected delays at once; call before stopping the server.
    void stopFaults() { m_faults->stop(); }
    const FaultInjector& faults() const { return *m_faults; }
    // Open sessions of a user (zero for no such user).
    int sessionCount(const QString& email) const;
    const FakeAuthDirectory& directory() const { return m_directory; }
    // The user whose access token this is, when it is one of ours, unexpired and of a
    // session still open (as the project's other services check a token).
    std::optional<QString> userOfAccessToken(const QString& token) const;

private:
    struct Reply;
    using Endpoint = Reply (FakeAuthServer::*)(const httplib::Request&, const QJsonObject&);
    void serve(const httplib::Request& in, httplib::Response& out, Endpoint endpoint,
               bool needsBody);
    Reply signUp(const httplib::Request& in, const QJsonObject& body);
    Reply token(const httplib::Request& in, const QJsonObject& body);
    Reply logout(const httplib::Request& in, const QJsonObject& body);
    Reply sessionReply(const FakeAuthUser& user, const FakeAuthDirectory::Grant& grant) const;
    QByteArray accessToken(const FakeAuthUser& user, const QString& sessionId,
                           qint64 expiresAt) const;
    static QJsonObject userRecord(const FakeAuthUser& user);

    FakeAuthOptions m_options;
    std::atomic<bool> m_confirmationRequired;
    std::atomic<std::chrono::seconds> m_lifetime;
    FakeAuthDirectory m_directory;
    std::unique_ptr<FaultInjector> m_faults;
    std::unique_ptr<httplib::Server> m_ownServer;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace quorvel::fakes
