#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <optional>

namespace quorvel::fakes {

// One fault for reliability tests: a share of the requests to a named route (or "*" for
// every route) is answered with an error status, delayed, cut off in the middle of the body,
// answered with JSON that does not parse, or held: carried out at once and answered only
// after a while (the service did the work; its answer is late).
struct FaultRule {
    enum class Kind { status, delay, cut, malformedJson, hold };
    Kind kind = Kind::status;
    QString route = QStringLiteral("*");
    // Share of the matching requests that get the fault, from 0 to 1. The requests hit are
    // spread evenly and start with the first one: 0.5 hits the 1st, 3rd, 5th, ...
    double fraction = 1.0;
    int status = 500;
    std::chrono::milliseconds delay{0};

    // Reads the command-line forms "ROUTE=FRACTION:STATUS" (status), "ROUTE=MS[:FRACTION]"
    // (delay, hold) and "ROUTE[=FRACTION]" (cut, malformed JSON); nullopt with `error` set when the
    // text does not read.
    static std::optional<FaultRule> parse(Kind kind, const QString& text, QString* error);
};

// Applies fault rules around the handlers of a fake service. Every fault is off unless a
// rule asks for it. Thread-safe: the handlers of an httplib server run on a thread pool.
class FaultInjector {
public:
    explicit FaultInjector(QList<FaultRule> rules = {});
    ~FaultInjector();
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    // The handler of route `route` with the faults of the rules that name it.
    httplib::Server::Handler wrap(const QString& route, httplib::Server::Handler handler);
    // The same for a request that answers to several route names (an output file is
    // "output", and a stem also "stem" and its own name): rules naming any of them apply.
    httplib::Server::Handler wrap(const QStringList& routes, httplib::Server::Handler handler);
    // Ends every delay in progress and skips later ones, so that a server can stop at once.
    void stop();

    // The route names of the rules, for the banner of a server.
    QStringList describe() const;

    // Whether the request numbered `index` (from 0) is among those a `fraction` hits: the
    // hits are spread evenly and start with the first, so 0.5 hits 0, 2, 4, ...
    static bool hits(qint64 index, double fraction);

private:
    bool strikes(qsizetype rule);
    void wait(std::chrono::milliseconds delay);
    static void answerStatus(httplib::Response& response, int status);
    static void breakBody(httplib::Response& response, FaultRule::Kind kind);

    QList<FaultRule> m_rules;
    QList<qint64> m_counts;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

} // namespace quorvel::fakes
