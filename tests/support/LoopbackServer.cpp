/*
 * Runs an httplib server on a thread of its own and answers requests from a list of scripted
 * routes. Each request is converted to Qt types, recorded, matched against the routes and answered
 * from a reply queue or a handler, and the reply is then turned into an httplib response. One
 * mutex guards the routes, their queues and the record, because tests add routes and read requests
 * while the server is answering.
 */
#include "support/LoopbackServer.h"

#include <httplib.h>
#include <thread>

namespace quorvel::test {

struct LoopbackServer::Route {
    QByteArray method;
    QString route;
    QList<ScriptedReply> queue;
    Handler handler;

    bool matches(const RecordedRequest& request) const {
        if (method != request.method)
            return false;
        // The star is cut off and the rest compared as a prefix, so a route of "/files/" plus a
        // star matches "/files/a.wav" but not "/files".
        if (route.endsWith(u'*'))
            return request.path.startsWith(route.chopped(1));
        return request.path == route;
    }
};

LoopbackServer::LoopbackServer()
    : m_server(std::make_unique<httplib::Server>()) {
    auto serve = [this](const httplib::Request& in, httplib::Response& out) {
        RecordedRequest request;
        request.method = QByteArray::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        // The map holds one value per name, so of a repeated parameter only the value inserted
        // last is kept.
        for (const auto& [name, value] : in.params)
            request.query.insert(QString::fromStdString(name), QString::fromStdString(value));
        for (const auto& [name, value] : in.headers)
            request.headers.insert(QByteArray::fromStdString(name).toLower(),
                                   QByteArray::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        if (in.has_header("X-Loopback-Content-Type")) {
            request.headers.insert("content-type", QByteArray::fromStdString(in.get_header_value(
                                                       "X-Loopback-Content-Type")));
            request.headers.remove("x-loopback-content-type");
        }
        const ScriptedReply reply = answer(request);
        if (reply.dropConnection) {
            // An answer whose declared length is never delivered ends in a broken transfer.
            out.status = 200;
            out.set_header("Content-Length", "1000000");
            out.set_content_provider(1000000, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name.toStdString(), value.toStdString());
        if (reply.trickleMs > 0) {
            const std::string body = reply.body.toStdString();
            // The provider is called again with the offset reached until the full size is sent,
            // one byte per call: five bytes with a pause of 20 take at least 100 ms. It runs after
            // this lambda has returned, so it owns a copy of the body.
            out.set_content_provider(
                body.size(), reply.contentType.toStdString(),
                [body, pause = reply.trickleMs](size_t offset, size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    return sink.write(body.data() + offset, 1);
                });
            return;
        }
        out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    // The server would parse multipart bodies into parts; tests compare the raw bytes, so
    // the body is read as opaque bytes and the original content type restored afterwards.
    m_server->set_pre_routing_handler([](const httplib::Request& in, httplib::Response&) {
        // The request arrives as const, but its headers have to change in place, before the server
        // consults them to decide how to read the body.
        auto& request = const_cast<httplib::Request&>(in);
        if (request.is_multipart_form_data()) {
            request.set_header("X-Loopback-Content-Type", request.get_header_value("Content-Type"));
            request.headers.erase("Content-Type");
            // Headers are a multimap and set_header adds to it, so the old entry had to be erased
            // first.
            request.set_header("Content-Type", "application/octet-stream");
        }
        // Unhandled lets the server go on to the routes registered below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    m_server->Put(".*", serve);
    m_server->Delete(".*", serve);
    m_server->Patch(".*", serve);
    // Binding comes before the thread starts, so the port is known to url() once the constructor
    // returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::make_unique<std::thread>([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    // Stopping makes listen_after_bind return, which ends the thread that join waits for.
    m_server->stop();
    m_thread->join();
}

QString LoopbackServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
}

void LoopbackServer::reply(const QByteArray& method, const QString& route, ScriptedReply reply) {
    replies(method, route, {std::move(reply)});
}

void LoopbackServer::replies(const QByteArray& method, const QString& route,
                             QList<ScriptedReply> replies) {
    auto entry = std::make_shared<Route>();
    entry->method = method;
    entry->route = route;
    entry->queue = std::move(replies);
    const std::lock_guard lock(m_mutex);
    // The newest route goes first and the first match wins, so a test can override an earlier
    // script for the same path.
    m_routes.prepend(entry);
}

void LoopbackServer::handle(const QByteArray& method, const QString& route, Handler handler) {
    auto entry = std::make_shared<Route>();
    entry->method = method;
    entry->route = route;
    entry->handler = std::move(handler);
    const std::lock_guard lock(m_mutex);
    m_routes.prepend(entry);
}

ScriptedReply LoopbackServer::answer(const RecordedRequest& request) {
    std::shared_ptr<Route> route;
    {
        const std::lock_guard lock(m_mutex);
        // Recorded before the lookup, so requests that end in a 404 are listed too.
        m_requests.append(request);
        for (const auto& candidate : std::as_const(m_routes)) {
            if (candidate->matches(request)) {
                route = candidate;
                break;
            }
        }
        if (route && !route->handler) {
            // The last reply stays in the queue: with A and B queued, the answers are A, B, B and
            // so on. An empty queue gives a default reply, status 200 without a body.
            if (route->queue.size() > 1)
                return route->queue.takeFirst();
            return route->queue.value(0);
        }
    }
    if (!route)
        return {404, R"({"detail":"Not found."})"};
    // Called without the lock, so a handler may block, or call requests() itself, without a
    // deadlock. The shared pointer keeps the route alive meanwhile.
    return route->handler(request);
}

QList<RecordedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(m_mutex);
    // A copy of its own, made under the lock: a shared copy would be detached later, on the
    // caller's thread, while the server thread appends.
    QList<RecordedRequest> copy = m_requests;
    copy.detach();
    return copy;
}

QList<RecordedRequest> LoopbackServer::requestsTo(const QString& path) const {
    QList<RecordedRequest> matching;
    const QList<RecordedRequest> all = requests();
    for (const auto& request : all) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

} // namespace quorvel::test
