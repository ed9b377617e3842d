/*
 * Fakes the Replicate API for tests and captures diagnostic output. The fake points the API
 * variables at its loopback server and turns models, predictions and files into GET routes there;
 * the capture sends diagnostics to a temporary file and reads it back on demand.
 */
#include "support/ReplicateFixture.h"

#include "platform/Diagnostics.h"

namespace quorvel::test {

// The server is declared before the environment, so its URL exists here, and on destruction the
// variables are restored, with the workers stopped, before the server goes away.
ReplicateFake::ReplicateFake(const QByteArray& apiKey) {
    m_environment.set("REPLICATE_API_KEY", apiKey)
        .set("REPLICATE_API_BASE_URL", m_server.url(QStringLiteral("/v1")).toUtf8())
        // Retries of a failed status request or download wait a millisecond, not seconds.
        .set("QUORVEL_RETRY_PAUSE_MS", "1");
}

void ReplicateFake::serveModel(const QString& model, const QByteArray& version, bool official) {
    m_server.reply(
        "GET", api(QStringLiteral("/models/") + model),
        LoopbackServer::json(200, "{\"is_official\":" + QByteArray(official ? "true" : "false") +
                                      ",\"latest_version\":{\"id\":\"" + version + "\"}}"));
}

void ReplicateFake::serveStatuses(const QString& id, const QList<QByteArray>& statusAnswers) {
    QList<ScriptedReply> replies;
    for (const QByteArray& answer : statusAnswers)
        replies.append(LoopbackServer::json(200, answer));
    m_server.replies("GET", api(QStringLiteral("/predictions/") + id), replies);
}

QString ReplicateFake::serveFile(const QString& name, const QByteArray& bytes, int status) {
    const QString path = QStringLiteral("/files/") + name;
    m_server.reply("GET", path, {status, bytes, "audio/wav"});
    return m_server.url(path);
}

CapturedDiagnostics::CapturedDiagnostics()
    : m_file(std::tmpfile()) {
    platform::setDiagnosticStream(m_file);
}

CapturedDiagnostics::~CapturedDiagnostics() {
    // Detached before closing, so that no diagnostic is written to a closed file.
    platform::setDiagnosticStream(nullptr);
    std::fclose(m_file);
}

QStringList CapturedDiagnostics::lines() const {
    std::fflush(m_file);
    const long end = std::ftell(m_file);
    QByteArray bytes(end, '\0');
    std::rewind(m_file);
    const size_t read = std::fread(bytes.data(), 1, static_cast<size_t>(end), m_file);
    // Back to the end, so the next diagnostic is appended and the next ftell gives the full length
    // again.
    std::fseek(m_file, 0, SEEK_END);
    bytes.truncate(static_cast<qsizetype>(read));
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // A final newline leaves an empty piece after the split, which is not a line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace quorvel::test
