#include "FuzzSupport.h"

#include "platform/Diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

// AddressSanitizer's settings for every fuzz target (ASAN_OPTIONS still overrides them). The
// default quarantine keeps 256 MiB of freed blocks out of reuse, so a target that allocates
// a lot per input touches fresh pages all the time and spends most of its time in page
// faults; 16 MiB still holds the blocks freed by the last inputs, which is where a use after
// free of the current input points.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

namespace quorvel::fuzz {

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void quietProcess() {
    platform::setDiagnosticStream(std::fopen("/dev/null", "w"));
    ::setenv("REPLICATE_API_KEY", "fuzz-key", 1);
    ::setenv("REPLICATE_API_BASE_URL", "http://127.0.0.1:9/v1", 1);
    // A retried answer (429, 503, ...) waits 1, 2 and 4 ms instead of 1, 2 and 4 s: the
    // retries are still taken, without the sleeps that held some inputs for seven seconds.
    ::setenv("QUORVEL_RETRY_PAUSE_MS", "1", 1);
}

ScriptedHttpClient::ScriptedHttpClient(const QByteArray& input) {
    for (const QByteArray& part : input.split('\x1e')) {
        platform::HttpResponse answer;
        answer.status = 200;
        answer.body = part;
        const bool hasStatus = part.size() >= 4 && part[3] == ' ' &&
                               std::isdigit(static_cast<unsigned char>(part[0])) &&
                               std::isdigit(static_cast<unsigned char>(part[1])) &&
                               std::isdigit(static_cast<unsigned char>(part[2]));
        if (hasStatus) {
            answer.status = part.left(3).toInt();
            answer.body = part.mid(4);
        }
        answer.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        m_answers.append(answer);
    }
}

platform::HttpResponse ScriptedHttpClient::send(const platform::HttpRequest&) {
    const std::lock_guard guard(m_mutex);
    const platform::HttpResponse& answer = m_answers.at(std::min(m_next, m_answers.size() - 1));
    ++m_next;
    return answer;
}

} // namespace quorvel::fuzz
