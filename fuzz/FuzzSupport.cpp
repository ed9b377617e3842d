#include "FuzzSupport.h"

#include "platform/Diagnostics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace quorvel::fuzz {

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void quietProcess() {
    platform::setDiagnosticStream(std::fopen("/dev/null", "w"));
    ::setenv("REPLICATE_API_KEY", "fuzz-key", 1);
    ::setenv("REPLICATE_API_BASE_URL", "http://127.0.0.1:9/v1", 1);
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
