#pragma once

#include "platform/HttpClient.h"

#include <memory>

namespace quorvel::platform {

// HttpClient on libcurl. Each call uses its own easy handle, so calls from several worker
// threads never share state. TLS peer and host verification stay on; only http and https
// are spoken, also across redirects.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    HttpResponse send(const HttpRequest& request) override;

    // The process-wide client that services use unless a test hands them another one.
    static std::shared_ptr<HttpClient> shared();
};

} // namespace quorvel::platform
