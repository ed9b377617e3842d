// What reusing connections saves a run that polls once a second: status requests to a local
// TLS server (cpp-httplib with OpenSSL, a certificate made for the run with openssl) through
// the project's HTTP client with its shared connection cache, against the same client with
// a fresh connection, and so a TCP and TLS handshake, for every request. Plain HTTP on
// loopback is measured the same way for comparison.
#include "platform/CurlHttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <memory>
#include <thread>

using namespace quorvel;

namespace {

constexpr const char* answer = R"({"id":"p1","status":"processing","output":null})";

struct Servers {
    QTemporaryDir folder;
    QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    std::unique_ptr<httplib::SSLServer> tls;
    httplib::Server plain;
    std::thread tlsThread;
    std::thread plainThread;
    int tlsPort = 0;
    int plainPort = 0;

    Servers() {
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        openssl.waitForFinished(60'000);
        tls = std::make_unique<httplib::SSLServer>(certificate.toLocal8Bit().constData(),
                                                   key.toLocal8Bit().constData());
        for (httplib::Server* server : {static_cast<httplib::Server*>(tls.get()), &plain}) {
            // As production servers do: without it, the server's second small write of an
            // answer on a kept connection waits for the client's delayed acknowledgement
            // (about 40 ms), which would measure the test server, not the client.
            server->set_tcp_nodelay(true);
            server->Get("/v1/predictions/p1", [](const httplib::Request&, httplib::Response& r) {
                r.set_content(answer, "application/json");
            });
        }
        tlsPort = tls->bind_to_any_port("127.0.0.1");
        plainPort = plain.bind_to_any_port("127.0.0.1");
        tlsThread = std::thread([this] { tls->listen_after_bind(); });
        plainThread = std::thread([this] { plain.listen_after_bind(); });
        while (!tls->is_running() || !plain.is_running())
            std::this_thread::yield();
    }
    ~Servers() {
        tls->stop();
        plain.stop();
        tlsThread.join();
        plainThread.join();
    }
};

Servers& servers() {
    static Servers instance;
    return instance;
}

void statusRequests(benchmark::State& state, bool secure, bool reuse) {
    Servers& s = servers();
    platform::CurlHttpClient client({reuse, secure ? s.certificate : QString()});
    platform::HttpRequest request;
    request.url = QUrl(QStringLiteral("%1://127.0.0.1:%2/v1/predictions/p1")
                           .arg(secure ? QStringLiteral("https") : QStringLiteral("http"))
                           .arg(secure ? s.tlsPort : s.plainPort));
    request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Token bench")));
    for (auto _ : state) {
        const auto response = client.send(request);
        if (response.status != 200)
            state.SkipWithError("the status request failed");
        benchmark::DoNotOptimize(response.body.size());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(statusRequests, tls_reused, true, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(statusRequests, tls_fresh_each_time, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(statusRequests, http_reused, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(statusRequests, http_fresh_each_time, false, false)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
