#pragma once

#include "support/LoopbackServer.h"
#include "support/ScopedEnvironment.h"

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace quorvel::test {

// A loopback server set up as the Replicate API under "/v1", with REPLICATE_API_KEY and
// REPLICATE_API_BASE_URL pointing the clients at it for the lifetime of the fixture.
class ReplicateFake {
public:
    explicit ReplicateFake(const QByteArray& apiKey = "test-key");

    LoopbackServer& server() { return m_server; }
    QString api(const QString& path) const { return QStringLiteral("/v1") + path; }
    // A model lookup answer naming `version` as the latest version.
    void serveModel(const QString& model, const QByteArray& version, bool official = false);
    // Prediction status answers in order (the last repeats); "succeeded" answers carry `output`.
    void serveStatuses(const QString& id, const QList<QByteArray>& statusAnswers);
    // A file served at /files/<name>, returned as its absolute URL.
    QString serveFile(const QString& name, const QByteArray& bytes, int status = 200);

private:
    LoopbackServer m_server;
    ScopedEnvironment m_environment;
};

// Collects the diagnostic lines written while it lives.
class CapturedDiagnostics {
public:
    CapturedDiagnostics();
    ~CapturedDiagnostics();
    QStringList lines() const;

private:
    std::FILE* m_file;
};

} // namespace quorvel::test
