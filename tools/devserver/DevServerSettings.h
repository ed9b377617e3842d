#pragma once

#include "fakes/FaultInjector.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <variant>

namespace quorvel::devserver {

// Everything the development server can be told on its command line.
struct DevServerSettings {
    // 0 asks for a free port.
    int port = 0;
    // Where users, uploads, predictions and outputs are kept; a temporary folder, removed at
    // exit, when empty.
    QString dataDirectory;
    std::chrono::seconds tokenLifetime{3600};
    bool requireConfirmation = false;
    // The keys the server accepts. They are settings of this server, handed to Quorvel
    // through the environment block it prints, never built into the clients.
    QString anonKey = defaultAnonKey();
    QString apiKey;
    int startingPolls = 0;
    int processingPolls = 1;
    double failingFraction = 0.0;
    // Service time of a generation and of a separation (seconds from creation to end), and
    // the predictions in progress at once beyond which creations are answered 429 (0: none).
    double generateSeconds = 0.0;
    double separateSeconds = 0.0;
    int maxConcurrent = 0;
    // Generated songs play this fraction off the prompt's tempo (0.03: 3% faster), as hosted
    // models do, so that tempo detection and loop cutting meet a known truth.
    double tempoDrift = 0.0;
    // Generated songs last this long: the synthesised 30 seconds repeated, so that long runs
    // can be measured.
    int songSeconds = 30;
    QList<fakes::FaultRule> faults;
    // Pace and patience the printed environment gives Quorvel's clients (0: their own):
    // the pause between status requests and before a retry, and the request time-out. Fault
    // runs shorten them so that a slow fault takes seconds, not minutes.
    int clientPauseMs = 0;
    int clientTimeoutMs = 0;
    // Also writes the environment block to this file once the server listens.
    QString environmentFile;
    bool quiet = false;

    static QString defaultAnonKey() { return QStringLiteral("quorvel-development-anon-key"); }

    // The settings of a command line (program name first), or the text of the usage error;
    // a request for help is returned as `Help`.
    struct Help {
        QString text;
    };
    using Parsed = std::variant<DevServerSettings, Help, QString>;
    static Parsed parse(const QStringList& arguments);
};

} // namespace quorvel::devserver
