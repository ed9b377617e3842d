#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::test {

// A TCP relay on 127.0.0.1 in front of a loopback server that passes every connection
// through, except that the first POST to a path ending in `dropped` (such as "/predictions",
// a creation) reaches the server, and once the server has answered it, the client's connection
// is closed without a byte of that answer: a request that did its work and whose answer was
// lost, as on a kept-alive connection that dies. Every request line it relays is kept, so
// that a test counts what reached the server.
class AnswerDroppingProxy {
public:
    AnswerDroppingProxy(int upstreamPort, QByteArray dropped);
    ~AnswerDroppingProxy();
    AnswerDroppingProxy(const AnswerDroppingProxy&) = delete;
    AnswerDroppingProxy& operator=(const AnswerDroppingProxy&) = delete;

    int port() const { return m_port; }
    // The request lines relayed to the server, in order.
    QList<QByteArray> requestLines() const;
    // How many of them start with `prefix`.
    int count(const QByteArray& prefix) const;

private:
    struct Connection;
    void accept();
    void relay(std::shared_ptr<Connection> connection);

    int m_upstreamPort;
    QByteArray m_dropped;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_droppedOnce{false};
    std::unique_ptr<std::thread> m_acceptor;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_lines;
    std::vector<std::thread> m_threads;
    std::vector<std::shared_ptr<Connection>> m_connections;
};

} // namespace quorvel::test
