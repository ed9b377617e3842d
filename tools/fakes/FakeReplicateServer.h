#pragma once

#include "fakes/FaultInjector.h"
#include "fakes/ModelRunner.h"
#include "fakes/ReplicateStore.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <atomic>
#include <httplib.h>
#include <memory>
#include <mutex>

namespace quorvel::fakes {

// A local stand-in for the subset of the Replicate prediction service that Quorvel speaks,
// with the service's wire shapes: model lookup, prediction creation (201), status polling
// through "starting" and "processing" to "succeeded" or "failed", cancellation, file upload,
// and output files served without authorisation. Generations are synthesised; separations
// return the parts of a mix this server made, else a band split. Its routes mount on an
// httplib::Server that the caller owns (a test's, or the development server's).
class FakeReplicateServer {
public:
    struct Options {
        // Path prefix of the API routes; output files are served under "/outputs".
        QString prefix = QStringLiteral("/v1");
        // Folder of uploads, predictions and outputs; created when missing.
        QString dataDirectory;
        // The token that API requests must carry ("Token <key>" or "Bearer <key>").
        QString apiKey = defaultApiKey();
        // How many status requests answer "starting", then "processing", before the
        // prediction ends; the request after them runs the model and answers its end.
        int startingPolls = 0;
        int processingPolls = 1;
        // How long the service takes over a prediction of each task, from its creation: it is
        // "processing" at least this long (and at least `processingPolls` polls).
        double generateSeconds = 0;
        double separateSeconds = 0;
        // Predictions in progress at once, beyond which a creation is refused with 429 and a
        // "Retry-After" saying when the next one is expected to end, as the service throttles
        // (0: no limit). A prediction is in progress until it ends (or, with a service time,
        // until that time is over).
        int maxConcurrent = 0;
        // Share of predictions (spread evenly, from the first) that end "failed".
        double failingFraction = 0.0;
        // Generated songs play this fraction off the prompt's tempo (0.03: 3% faster).
        double tempoDrift = 0.0;
        // Generated songs are repeated to this length.
        int songSeconds = 30;
        // The seed of generations whose input names none (tests that need one song); a
        // random one per generation when not set.
        std::optional<std::uint64_t> seed;
        QString failureMessage =
            QStringLiteral("Prediction failed: the development server was asked to fail it.");
        // Predictions a page of GET /predictions lists at most (the service's is 100).
        int listPageSize = 100;
        // Faults per route: "models", "create", "status", "list", "cancel", "upload", "file",
        // "output" (every output file), "mix" (a generation's output), "stem" (every stem of
        // a separation) and "vocals", "drums", "bass", "other" (one stem).
        QList<FaultRule> faults;
    };

    explicit FakeReplicateServer(Options options);
    ~FakeReplicateServer();
    FakeReplicateServer(const FakeReplicateServer&) = delete;
    FakeReplicateServer& operator=(const FakeReplicateServer&) = delete;

    static QString defaultApiKey() { return QStringLiteral("r8_quorvel_development_key"); }
    static QStringList routeNames();

    // Adds the routes to `server`. The server must not outlive this object.
    void mount(httplib::Server& server);
    // Ends injected delays at once; call before stopping the server.
    void stop() { m_faults.stop(); }

    const Options& options() const { return m_options; }
    // Every prediction as last saved, newest first (the service's own keys and a few of this
    // server's, which start with '_').
    QList<QJsonObject> predictions() const { return m_store.predictionRecords(); }
    // How many creations were refused for the concurrency limit.
    qint64 throttled() const { return m_throttled; }
    const FaultInjector& faults() const { return m_faults; }

private:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    void route(httplib::Server& server, const char* method, const QString& pattern,
               const QString& name, bool authorised, Handler handler);
    bool isAuthorised(const httplib::Request& request) const;

    void getModel(const httplib::Request& request, httplib::Response& response);
    void createForModel(const httplib::Request& request, httplib::Response& response);
    void createForVersion(const httplib::Request& request, httplib::Response& response);
    void create(const FakeModel& model, const QJsonValue& input, const httplib::Request& request,
                httplib::Response& response);
    void getPrediction(const httplib::Request& request, httplib::Response& response);
    void listPredictions(const httplib::Request& request, httplib::Response& response);
    void cancelPrediction(const httplib::Request& request, httplib::Response& response);
    void uploadFile(const httplib::Request& request, httplib::Response& response);
    void getFile(const httplib::Request& request, httplib::Response& response);
    void getOutput(const httplib::Request& request, httplib::Response& response);
    // The output route names a file answers to.
    static QStringList outputRoutes(const QString& fileName);

    void advance(PredictionSlot& slot);
    QJsonObject predictionAnswer(const QJsonObject& record, const httplib::Request& request) const;
    QJsonObject fileAnswer(const QJsonObject& metadata, const httplib::Request& request) const;
    static QString serverRoot(const httplib::Request& request);
    std::optional<QJsonObject> readBody(const httplib::Request& request,
                                        httplib::Response& response) const;

    Options m_options;
    ReplicateStore m_store;
    ModelRunner m_runner;
    FaultInjector m_faults;
    std::atomic<qint64> m_created{0};
    std::atomic<qint64> m_throttled{0};
    // The predictions in progress, with when their service time is over (ms since the epoch).
    std::mutex m_activeMutex;
    QHash<QString, qint64> m_active;
    // Forgets the predictions that are no longer in progress; the soonest end of the others.
    std::optional<qint64> pruneActive(qint64 nowMs);
    void endActive(const QString& id);
};

} // namespace quorvel::fakes
