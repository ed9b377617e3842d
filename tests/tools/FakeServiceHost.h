#pragma once

#include "fakes/FakeReplicateServer.h"
#include "platform/HttpClient.h"
#include "support/ScopedEnvironment.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <httplib.h>
#include <memory>
#include <thread>

namespace quorvel::test {

// The fake prediction service on a loopback port of its own with a temporary data folder,
// serving on its own thread, and the project's real HTTP client to talk to it. While it
// lives, REPLICATE_API_KEY and REPLICATE_API_BASE_URL point the project's clients at it.
class FakeServiceHost {
public:
    explicit FakeServiceHost(fakes::FakeReplicateServer::Options options = {});
    ~FakeServiceHost();
    FakeServiceHost(const FakeServiceHost&) = delete;
    FakeServiceHost& operator=(const FakeServiceHost&) = delete;

    // "http://127.0.0.1:<port>" and the API base below it.
    QString root() const;
    QString api(const QString& path = {}) const;
    const QString& dataDirectory() const { return m_dataDirectory; }
    fakes::FakeReplicateServer& replicate() { return *m_replicate; }

    // One exchange through the project's HTTP client; `authorised` adds "Token <key>".
    platform::HttpResponse send(const QByteArray& method, const QString& url,
                                const QByteArray& body = {}, const QByteArray& contentType = {},
                                bool authorised = true);
    // POSTs a JSON object and reads the answer's JSON object (empty when it is not JSON).
    QJsonObject postJson(const QString& url, const QJsonObject& body, int* status = nullptr);
    QJsonObject getJson(const QString& url, int* status = nullptr);
    // Uploads bytes as the field "content" of a multipart form; the answer's JSON object.
    QJsonObject upload(const QByteArray& bytes, int* status = nullptr);
    // Polls a prediction until it ends; its final answer.
    QJsonObject waitFor(const QString& predictionId);

private:
    QTemporaryDir m_temporary;
    QString m_dataDirectory;
    std::unique_ptr<fakes::FakeReplicateServer> m_replicate;
    httplib::Server m_server;
    int m_port = 0;
    std::unique_ptr<std::thread> m_thread;
    ScopedEnvironment m_environment;
};

} // namespace quorvel::test
