#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace quorvel::fuzz {

// The fuzzer's bytes as a QByteArray (copied, so Qt never reads past the input).
QByteArray bytesOf(const std::uint8_t* data, std::size_t size);

// Silences the diagnostic lines, points the clients at a made-up service and shortens their
// waits between retries; call once from LLVMFuzzerInitialize.
void quietProcess();

// The answers of a remote service read from one input: the parts between ASCII record
// separators (0x1e) answer the requests in turn, the last one repeating. A part that starts
// with three digits and a space ("429 {...}") answers with that status; others with 200.
class ScriptedHttpClient final : public platform::HttpClient {
public:
    explicit ScriptedHttpClient(const QByteArray& input);
    platform::HttpResponse send(const platform::HttpRequest& request) override;

private:
    std::mutex m_mutex;
    QList<platform::HttpResponse> m_answers;
    qsizetype m_next = 0;
};

} // namespace quorvel::fuzz
