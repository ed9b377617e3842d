/*
 * Runs a local HTTP server in which fakes of the auth, storage and prediction services answer side
 * by side on one port. The constructor prepares the data folder and builds the fakes from one set
 * of settings; start() mounts them on a fresh server, binds the port and serves from a background
 * thread. The environment and banner texts contain the port, so they are of use only after
 * start(). stop() ends the fakes, then the server, then the thread, and the destructor calls it
 * too.
 */
#include "devserver/DevServer.h"

#include "platform/Failure.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <httplib.h>

namespace quorvel::devserver {

namespace {

// Uploads are refused beyond the hosted service's own limit (unless songs are made longer).
constexpr std::size_t maximumRequestBytes = 100U * 1024U * 1024U;

// A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
QString shellQuoted(const QString& value) {
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

void logRequest(const httplib::Request& request, const httplib::Response& response) {
    // Method, path and status only: headers and bodies carry keys, tokens and passwords.
    std::printf("%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
    // Flushed for each request, so the log keeps up when standard output is a pipe or a file,
    // which would otherwise be buffered in blocks.
    std::fflush(stdout);
}

} // namespace

DevServer::DevServer(DevServerSettings settings)
    : m_settings(std::move(settings)) {
    // Without a folder of its own the server works in a temporary one, which QTemporaryDir deletes
    // with this object. A folder named in the settings is kept.
    if (m_settings.dataDirectory.isEmpty()) {
        m_temporary = std::make_unique<QTemporaryDir>(
            QDir::temp().filePath(QStringLiteral("quorvel-devserver-XXXXXX")));
        if (!m_temporary->isValid())
            throw platform::FileError(QStringLiteral("Could not create a temporary data folder: ") +
                                      m_temporary->errorString());
        m_dataDirectory = m_temporary->path();
    } else {
        // Made absolute once, so a later change of working directory does not move the data.
        m_dataDirectory = QDir(m_settings.dataDirectory).absolutePath();
    }
    // mkpath() creates missing parents too and succeeds when the folder is already there, so a
    // data folder can be used again.
    if (!QDir().mkpath(m_dataDirectory + QStringLiteral("/auth")))
        throw platform::FileError(QStringLiteral("Could not create the data folder ") +
                                  m_dataDirectory);

    // Auth and storage must be given the same anon key, because environment() hands clients a
    // single one for both.
    fakes::FakeAuthOptions auth;
    auth.anonKey = m_settings.anonKey;
    auth.confirmationRequired = m_settings.requireConfirmation;
    auth.accessTokenLifetime = m_settings.tokenLifetime;
    auth.dataFolder = m_dataDirectory + QStringLiteral("/auth");
    auth.faults = m_settings.faults;
    m_auth = std::make_unique<fakes::FakeAuthServer>(auth);

    fakes::FakeReplicateServer::Options replicate;
    replicate.dataDirectory = m_dataDirectory + QStringLiteral("/replicate");
    replicate.apiKey = m_settings.apiKey;
    replicate.startingPolls = m_settings.startingPolls;
    replicate.processingPolls = m_settings.processingPolls;
    replicate.failingFraction = m_settings.failingFraction;
    replicate.generateSeconds = m_settings.generateSeconds;
    replicate.separateSeconds = m_settings.separateSeconds;
    replicate.maxConcurrent = m_settings.maxConcurrent;
    replicate.tempoDrift = m_settings.tempoDrift;
    replicate.songSeconds = m_settings.songSeconds;
    replicate.faults = m_settings.faults;
    m_replicate = std::make_unique<fakes::FakeReplicateServer>(replicate);

    fakes::FakeStorageOptions storage;
    storage.anonKey = m_settings.anonKey;
    storage.dataFolder = m_dataDirectory + QStringLiteral("/storage");
    // Storage asks the auth fake whose token it was given, so both agree on who is signed in. The
    // pointer is a plain one: m_auth has to be built first and stay alive as long as storage can
    // be asked.
    storage.userOfToken = [auth = m_auth.get()](const QString& token) {
        return auth->userOfAccessToken(token);
    };
    m_storage = std::make_unique<fakes::FakeStorageServer>(storage);
}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here
// even if nobody called stop().
DevServer::~DevServer() {
    stop();
}

// The upload limit grows with the song length: 300 seconds allows 301 * 384,000 = 115,584,000
// bytes, which is above the usual 104,857,600. Limits, routes and handlers are all set before the
// listening thread starts.
void DevServer::start() {
    m_server = std::make_unique<httplib::Server>();
    // Uploads of long songs (a float WAV at 48 kHz stereo, 384 KB a second) are let in too.
    m_server->set_payload_max_length(std::max<std::size_t>(
        maximumRequestBytes,
        static_cast<std::size_t>(m_settings.songSeconds + 1) * 48000U * 2U * sizeof(float)));
    // Stopping waits for idle kept-alive connections to time out (5 s by default), and a
    // client that is still running keeps its connections open: `make demo` would return that
    // much later than the window closed. A connection is closed as soon as no request follows
    // its answer at once.
    m_server->set_keep_alive_timeout(0);
    // These prefixes are the paths under the root URL that environment() gives as SUPABASE_URL.
    // The prediction fake is mounted without one, while its clients are given a base URL ending in
    // /v1.
    m_auth->mount(*m_server, "/auth/v1");
    m_storage->mount(*m_server, "/storage/v1");
    m_replicate->mount(*m_server);
    m_server->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // An answer that already has a body, such as a fake's own error, is left as it is;
            // only empty ones get the JSON detail below.
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const QString detail = response.status == 404 ? QStringLiteral("Not found.")
                                   : response.status == 413
                                       ? QStringLiteral("The request is larger than 100 MiB.")
                                       : QStringLiteral("The request could not be served.");
            response.set_content(QJsonDocument(QJsonObject{{QStringLiteral("detail"), detail}})
                                     .toJson(QJsonDocument::Compact)
                                     .toStdString(),
                                 "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));
    if (!m_settings.quiet)
        m_server->set_logger(logRequest);

    m_port = m_settings.port == 0 ? m_server->bind_to_any_port("127.0.0.1")
             : m_server->bind_to_port("127.0.0.1", m_settings.port) ? m_settings.port
                                                                    : -1;
    if (m_port <= 0) {
        throw platform::TransportError(
            QStringLiteral("Could not listen on 127.0.0.1:%1 (is the port in use?)")
                .arg(m_settings.port));
    }
    // The port is already bound, so a failure to bind is thrown to the caller of start() and not
    // lost in the thread. The thread uses a plain pointer, so m_server must not be replaced before
    // the thread is joined.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // Returning only once the server runs lets the caller connect, or call stop(), straight away.
    while (!m_server->is_running())
        std::this_thread::yield();
}

// The fakes are stopped first because the join waits for requests still being answered. The checks
// on the server and the thread make it fine to call this twice, or without a start().
void DevServer::stop() {
    m_replicate->stop();
    m_auth->stopFaults();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString DevServer::rootURL() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QList<QPair<QString, QString>> DevServer::environment() const {
    QList<QPair<QString, QString>> variables = {
        {QStringLiteral("SUPABASE_URL"), rootURL()},
        {QStringLiteral("SUPABASE_ANON_KEY"), m_settings.anonKey},
        {QStringLiteral("REPLICATE_API_KEY"), m_settings.apiKey},
        {QStringLiteral("REPLICATE_API_BASE_URL"), rootURL() + QStringLiteral("/v1")}};
    // Both pauses get the same value. At zero or below neither variable is set, and clients keep
    // their own defaults.
    if (m_settings.clientPauseMs > 0) {
        const QString pause = QString::number(m_settings.clientPauseMs);
        variables.append({QStringLiteral("QUORVEL_POLL_PAUSE_MS"), pause});
        variables.append({QStringLiteral("QUORVEL_RETRY_PAUSE_MS"), pause});
    }
    if (m_settings.clientTimeoutMs > 0)
        variables.append({QStringLiteral("QUORVEL_HTTP_TIMEOUT_MS"),
                          QString::number(m_settings.clientTimeoutMs)});
    return variables;
}

QString DevServer::environmentBlock() const {
    QString block;
    // Values are quoted for the shell but names are not, so names must stay plain identifiers.
    for (const auto& [name, value] : environment())
        block += QStringLiteral("export ") + name + u'=' + shellQuoted(value) + u'\n';
    return block;
}

QString DevServer::banner() const {
    QString text =
        QStringLiteral(
            "Quorvel development server on %1\n"
            "The audio it serves is synthesised here from the prompt's tempo and key; it is not "
            "made by the hosted models.\n"
            "Data folder: %2%3\n")
            .arg(rootURL(), m_dataDirectory,
                 m_temporary ? QStringLiteral(" (temporary, removed at exit)") : QString());
    if (m_settings.requireConfirmation)
        text += QStringLiteral("Sign-ups need confirmation: type \"confirm ADDRESS\" here.\n");
    // Every rule is handed to both fakes; each describes it once.
    for (const QString& fault : m_replicate->faults().describe())
        text += QStringLiteral("Fault: ") + fault + u'\n';
    // The setting is a fraction and the text a percentage: 0.25 reads as 25%.
    if (m_settings.failingFraction > 0.0)
        text += QStringLiteral("Fault: %1% of predictions fail\n")
                    .arg(m_settings.failingFraction * 100.0);
    // One time above zero is enough to print the line, so the other may read 0 s.
    if (m_settings.generateSeconds > 0.0 || m_settings.separateSeconds > 0.0)
        text += QStringLiteral("A generation takes %1 s, a separation %2 s\n")
                    .arg(m_settings.generateSeconds)
                    .arg(m_settings.separateSeconds);
    if (m_settings.maxConcurrent > 0)
        text += QStringLiteral("At most %1 predictions at once; more are answered 429\n")
                    .arg(m_settings.maxConcurrent);
    // Compared with zero instead of tested as positive, since a drift can go either way: 0.015
    // reads as 1.5% and -0.02 as -2.0%.
    if (m_settings.tempoDrift != 0.0)
        text += QStringLiteral("Songs play %1% off the prompt's tempo\n")
                    .arg(QString::number(m_settings.tempoDrift * 100.0, 'f', 1));
    text += QStringLiteral("\nPaste into a shell to point Quorvel at this server:\n\n") +
            environmentBlock() + QStringLiteral("\nPress Ctrl-C to stop.\n");
    return text;
}

} // namespace quorvel::devserver
