/*
 * Relays TCP between test clients and a loopback server, with one accepting thread and two threads
 * per connection, one for each direction. The request side records request lines and marks the
 * connection whose answer is to be lost; the answer side reads that mark before passing anything
 * back. Both share a Connection, and m_mutex guards the lists of lines, threads and connections.
 * Shutdown runs in a fixed order: stop accepting, wake the relays, then join them.
 */
#include "support/AnswerDroppingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test {

// The descriptors are closed only in the destructor, once the last shared_ptr is gone. close()
// merely shuts the sockets down, so neither thread can end up reading from a descriptor number
// that has been reused. Both threads may call it, in any order.
struct AnswerDroppingProxy::Connection {
    int client = -1;
    int server = -1;
    // The request now on its way to the server is the one whose answer is dropped.
    std::atomic<bool> dropAnswer{false};

    void close() {
        // shutdown() wakes the other thread's blocking read at once.
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
    ~Connection() {
        ::close(client);
        ::close(server);
    }
};

namespace {

// send() may take only part of the data: if 40,000 of 65,536 bytes go, the loop sends the other
// 25,536. MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end
// the test process.
bool sendAll(int socket, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

AnswerDroppingProxy::AnswerDroppingProxy(int upstreamPort, QByteArray dropped)
    : m_upstreamPort(upstreamPort)
    , m_dropped(std::move(dropped)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays zero, so the system picks a free one; getsockname() reads it back for port().
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::make_unique<std::thread>([this] { accept(); });
}

AnswerDroppingProxy::~AnswerDroppingProxy() {
    // The flag is set before the shutdown that wakes accept4(), so the loop cannot go round again.
    // Once the acceptor is joined, no further threads or connections can be added.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor->join();
    ::close(m_listener);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& connection : std::as_const(m_connections))
            connection->close();
        // The threads are joined after the lock is released: relay() takes the same mutex to
        // record a line, and joining while holding it could deadlock.
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

QList<QByteArray> AnswerDroppingProxy::requestLines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

// requestLines() takes the lock and returns a copy; the mutex is not recursive, so it must not be
// held here.
int AnswerDroppingProxy::count(const QByteArray& prefix) const {
    int found = 0;
    for (const QByteArray& line : requestLines())
        found += line.startsWith(prefix) ? 1 : 0;
    return found;
}

void AnswerDroppingProxy::accept() {
    while (!m_stopping) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connection->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_upstreamPort));
        if (::connect(connection->server, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0) {
            // No threads exist yet for this connection; leaving the iteration drops its only
            // reference, which closes both sockets.
            connection->close();
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_connections.push_back(connection);
        m_threads.emplace_back([this, connection] { relay(connection); });
        // The answers flow back on a thread of their own.
        m_threads.emplace_back([connection] {
            char buffer[65536];
            for (;;) {
                const ssize_t got = ::recv(connection->server, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                if (connection->dropAnswer) {
                    // The server has done the work and answered: the client never hears of it.
                    break;
                }
                if (!sendAll(connection->client, buffer, got))
                    break;
            }
            connection->close();
        });
    }
}

void AnswerDroppingProxy::relay(std::shared_ptr<Connection> connection) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(connection->client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        const QByteArray chunk(buffer, static_cast<qsizetype>(got));
        // A request's head starts a write of its own: its first line names it.
        const qsizetype end = chunk.indexOf("\r\n");
        // A chunk without a line break, or one that starts with it, gives an empty line and is
        // relayed unrecorded.
        const QByteArray line = end > 0 ? chunk.left(end) : QByteArray();
        if (line.contains(" HTTP/1.")) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
            // With "/predictions" dropped, "POST /v1/predictions HTTP/1.1" matches but "POST
            // /v1/predictions/7/cancel HTTP/1.1" does not. The exchange comes last so that only a
            // matching request uses up the single drop.
            if (line.startsWith("POST ") && line.contains(m_dropped + " HTTP/1.") &&
                !m_droppedOnce.exchange(true))
                connection->dropAnswer = true;
        }
        // Forwarding must follow the marking above: the server cannot answer before it has the
        // request, so the answer thread is sure to see the flag.
        if (!sendAll(connection->server, buffer, got))
            break;
    }
    connection->close();
}

} // namespace quorvel::test
