/*
 * Runs a fake prediction server inside the test process and reaches it through the project's own
 * HTTP client. The constructor mounts the routes, binds a port, starts the listening thread and
 * only then sets the environment variables, so a finished host already answers. The JSON helpers
 * and the upload go through one sending method, and the polling helper repeats the JSON GET.
 * Destruction ends the server before the members go.
 */
#include "FakeServiceHost.h"

#include "platform/CurlHttpClient.h"

#include <QJsonDocument>
#include <QUuid>

namespace quorvel::test {

FakeServiceHost::FakeServiceHost(fakes::FakeReplicateServer::Options options) {
    if (options.dataDirectory.isEmpty())
        options.dataDirectory = m_temporary.path();
    // Copied before the options are moved into the server on the next line.
    m_dataDirectory = options.dataDirectory;
    m_replicate = std::make_unique<fakes::FakeReplicateServer>(std::move(options));
    m_replicate->mount(m_server);
    // Bound here rather than on the thread, so that root() and api() know the port the system
    // picked before anything is served.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::make_unique<std::thread>([this] { m_server.listen_after_bind(); });
    // A stop() that came before the serving loop had started would be lost, and the destructor's
    // join() would then wait forever.
    while (!m_server.is_running())
        std::this_thread::yield();
    m_environment.set("REPLICATE_API_KEY", m_replicate->options().apiKey.toUtf8())
        .set("REPLICATE_API_BASE_URL", api().toUtf8())
        .set("QUORVEL_RETRY_PAUSE_MS", "1");
}

FakeServiceHost::~FakeServiceHost() {
    // Ends answers still held back by a delay, so that the join below need not wait for them.
    m_replicate->stop();
    m_server.stop();
    m_thread->join();
}

QString FakeServiceHost::root() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString FakeServiceHost::api(const QString& path) const {
    return root() + m_replicate->options().prefix + path;
}

platform::HttpResponse FakeServiceHost::send(const QByteArray& method, const QString& url,
                                             const QByteArray& body, const QByteArray& contentType,
                                             bool authorised) {
    platform::HttpRequest request;
    request.method = method;
    request.url = QUrl(url);
    request.body = body;
    if (!contentType.isEmpty())
        request.headers.append({"Content-Type", contentType});
    if (authorised)
        request.headers.append(
            {"Authorization", "Token " + m_replicate->options().apiKey.toUtf8()});
    return platform::CurlHttpClient::shared()->send(request);
}

QJsonObject FakeServiceHost::postJson(const QString& url, const QJsonObject& body, int* status) {
    const auto response =
        send("POST", url, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
    if (status)
        *status = response.status;
    return QJsonDocument::fromJson(response.body).object();
}

QJsonObject FakeServiceHost::getJson(const QString& url, int* status) {
    const auto response = send("GET", url);
    if (status)
        *status = response.status;
    return QJsonDocument::fromJson(response.body).object();
}

QJsonObject FakeServiceHost::upload(const QByteArray& bytes, int* status) {
    // A fresh UUID for each upload keeps the boundary from turning up inside the bytes.
    const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray body = "--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"content\"; "
                            "filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
                            bytes + "\r\n--" + boundary + "--\r\n";
    const auto response = send("POST", api(QStringLiteral("/files")), body,
                               "multipart/form-data; boundary=" + boundary);
    if (status)
        *status = response.status;
    return QJsonDocument::fromJson(response.body).object();
}

QJsonObject FakeServiceHost::waitFor(const QString& predictionId) {
    // At most 1000 requests with no pause between them; if none shows an end, the result is an
    // empty object.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QJsonObject answer = getJson(api(QStringLiteral("/predictions/") + predictionId));
        const QString status = answer.value(u"status").toString();
        // An answer without a textual status also ends the polling: an error body with the number
        // 429 there reads as an empty string and is returned as it is.
        if (status == u"succeeded" || status == u"failed" || status == u"canceled" ||
            status.isEmpty())
            return answer;
    }
    return {};
}

} // namespace quorvel::test
