#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace quorvel::test {

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;
    QMap<QString, QString> query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // Drops the connection without any answer (a transport failure for the client).
    bool dropConnection = false;
    // Sends the body one byte at a time with this pause before each byte (a slow line).
    int trickleMs = 0;
};

// An HTTP server on 127.0.0.1 with a free port, serving on its own thread, with answers
// scripted per method and path and a record of every request. Routes are exact paths or,
// when they end in '*', path prefixes. A route answers with its queue of replies one after
// another, repeating the last; a handler route computes its reply. Unknown routes get 404.
class LoopbackServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path = {}) const;

    void reply(const QByteArray& method, const QString& route, ScriptedReply reply);
    void replies(const QByteArray& method, const QString& route, QList<ScriptedReply> replies);
    void handle(const QByteArray& method, const QString& route, Handler handler);
    static ScriptedReply json(int status, const QByteArray& body) { return {status, body}; }

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString& path) const;
    int count(const QString& path) const { return static_cast<int>(requestsTo(path).size()); }

private:
    struct Route;
    ScriptedReply answer(const RecordedRequest& request);

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<std::thread> m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QList<RecordedRequest> m_requests;
    QList<std::shared_ptr<Route>> m_routes;
};

} // namespace quorvel::test
