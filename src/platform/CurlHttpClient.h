#pragma once

#include "platform/HttpClient.h"

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::platform {

// HttpClient on libcurl. Each call uses its own easy handle, but the handles of one client
// share a connection cache, DNS cache and TLS sessions (curl's share interface), so a poll
// once a second to the same host reuses its connection instead of paying a TCP and TLS
// handshake every time. TLS peer and host verification stay on; only http and https are
// spoken, also across redirects. Safe to call from several threads.
class CurlHttpClient final : public HttpClient {
public:
    struct Options {
        // Reuse connections between calls (off only to measure what reuse saves).
        bool reuseConnections = true;
        // A CA bundle to verify servers with instead of the system's (a local test server's
        // own certificate).
        QString caFile;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResponse send(const HttpRequest& request) override;

    // The process-wide client that services use unless a test hands them another one.
    static std::shared_ptr<HttpClient> shared();

    // The silence time-out that QUORVEL_HTTP_TIMEOUT_MS sets for every request when it is
    // shorter than the request's own (the development server's fault runs shorten waits
    // this way); none when the variable is unset or not a positive number.
    static std::optional<std::chrono::milliseconds> timeoutCap();

private:
    struct Shared;
    // The shared caches, made with the first request (when libcurl is loaded).
    Shared* sharedCaches();

    Options m_options;
    std::once_flag m_sharedMade;
    std::unique_ptr<Shared> m_shared;
};

} // namespace quorvel::platform
