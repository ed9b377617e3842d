/*
 * Wraps HTTP handlers so that a chosen share of requests is failed, slowed or given a damaged
 * body. Rules are parsed from text, fixed at construction and matched to routes when a handler is
 * wrapped. Each request then counts against its matching rules in list order, runs the real
 * handler unless a status rule answers first, and has its body damaged last. The counters and the
 * stop flag share one mutex, and stop() ends waits through the condition variable. Handlers that
 * matched a rule keep a pointer to the injector, so it must outlive them.
 */
#include "fakes/FaultInjector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace quorvel::fakes {

namespace {

// Fractions are counted in millionths so that evenly spread hits need no floating point.
constexpr qint64 parts = 1'000'000;

// Rounds up for a non-negative value and a positive divisor: 0 stays 0, and 1 over 1,000,000 gives
// 1.
qint64 ceilDiv(qint64 value, qint64 divisor) {
    return (value + divisor - 1) / divisor;
}

std::optional<double> readFraction(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < 0.0 || value > 1.0)
        return std::nullopt;
    return value;
}

QString kindName(FaultRule::Kind kind) {
    switch (kind) {
    case FaultRule::Kind::status:
        return QStringLiteral("fail");
    case FaultRule::Kind::delay:
        return QStringLiteral("delay");
    case FaultRule::Kind::cut:
        return QStringLiteral("cut");
    case FaultRule::Kind::malformedJson:
        return QStringLiteral("malformed");
    case FaultRule::Kind::hold:
        return QStringLiteral("hold");
    }
    return {};
}

QString reasonPhrase(int status) {
    switch (status) {
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return status < 500 ? QStringLiteral("Client Error") : QStringLiteral("Server Error");
    }
}

} // namespace

std::optional<FaultRule> FaultRule::parse(Kind kind, const QString& text, QString* error) {
    FaultRule rule;
    rule.kind = kind;
    rule.route = text.section(u'=', 0, 0).trimmed();
    // Without '=' the list is empty, but "output=" gives one empty value. So for a cut, "output"
    // means every request while "output=" is rejected.
    const QStringList values =
        text.contains(u'=') ? text.section(u'=', 1).split(u':') : QStringList();
    auto fail = [&](const QString& expected) -> std::optional<FaultRule> {
        if (error)
            *error = QStringLiteral("cannot read \"%1\": expected %2").arg(text, expected);
        return std::nullopt;
    };
    if (rule.route.isEmpty())
        return fail(QStringLiteral("a route name or * before '='"));
    switch (kind) {
    case Kind::status: {
        bool ok = false;
        const auto fraction = values.size() == 2 ? readFraction(values[0]) : std::nullopt;
        // value(1) yields an empty string when the status is absent, so the conversion fails
        // instead of indexing past the list.
        rule.status = values.value(1).toInt(&ok);
        if (!fraction || !ok || rule.status < 400 || rule.status > 599)
            return fail(QStringLiteral("ROUTE=FRACTION:STATUS, FRACTION from 0 to 1, STATUS "
                                       "from 400 to 599 (e.g. create=0.5:429)"));
        rule.fraction = *fraction;
        break;
    }
    case Kind::delay:
    case Kind::hold: {
        bool ok = false;
        const int milliseconds = values.value(0).toInt(&ok);
        // A lone duration applies to every request; "status=1500:0.5" waits 1500 ms on half of
        // them.
        const auto fraction =
            values.size() == 2 ? readFraction(values[1]) : std::optional<double>(1.0);
        if (values.isEmpty() || values.size() > 2 || !ok || milliseconds < 0 || !fraction)
            return fail(QStringLiteral("ROUTE=MILLISECONDS[:FRACTION] (e.g. status=1500)"));
        rule.delay = std::chrono::milliseconds(milliseconds);
        rule.fraction = *fraction;
        break;
    }
    case Kind::cut:
    case Kind::malformedJson: {
        const auto fraction = values.isEmpty()
                                  ? std::optional<double>(1.0)
                                  : (values.size() == 1 ? readFraction(values[0]) : std::nullopt);
        if (!fraction)
            return fail(QStringLiteral("ROUTE[=FRACTION] (e.g. output=0.5)"));
        rule.fraction = *fraction;
        break;
    }
    }
    return rule;
}

// The counters are sized from m_rules, not from the moved-from parameter. This relies on m_rules
// being declared before m_counts.
FaultInjector::FaultInjector(QList<FaultRule> rules)
    : m_rules(std::move(rules))
    , m_counts(m_rules.size(), 0) {
}

FaultInjector::~FaultInjector() {
    stop();
}

void FaultInjector::stop() {
    {
        // Setting the flag under the mutex keeps a waiter from testing it, missing the
        // notification and sleeping its full delay. Nothing resets the flag, so stopping is final.
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

QStringList FaultInjector::describe() const {
    QStringList lines;
    for (const FaultRule& rule : m_rules) {
        QString line = kindName(rule.kind) + u' ' + rule.route + QStringLiteral(": ");
        if (rule.kind == FaultRule::Kind::status)
            line += QStringLiteral("HTTP %1 for ").arg(rule.status);
        if (rule.kind == FaultRule::Kind::delay || rule.kind == FaultRule::Kind::hold)
            line += QStringLiteral("%1 ms for ").arg(rule.delay.count());
        line += QStringLiteral("%1% of requests").arg(rule.fraction * 100.0);
        lines << line;
    }
    return lines;
}

// Compares the hits due after this request with those due before it, both rounded up. With 0.3 the
// running totals 0.3, 0.6, 0.9, 1.2 round to 1, 1, 1, 2, so requests 0 and 3 are hit. A fraction
// of 0 never hits and 1 always does.
bool FaultInjector::hits(qint64 index, double fraction) {
    const qint64 share = qRound64(fraction * parts);
    return ceilDiv((index + 1) * share, parts) > ceilDiv(index * share, parts);
}

bool FaultInjector::strikes(qsizetype rule) {
    const std::lock_guard lock(m_mutex);
    // The count belongs to the rule, not the route, so a "*" rule spreads its hits over the
    // requests of all wrapped routes together. It advances on misses too.
    return hits(m_counts[rule]++, m_rules[rule].fraction);
}

void FaultInjector::wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_mutex);
    // The mutex is released while sleeping, so other requests can still be counted. The predicate
    // ignores spurious wake-ups and returns at once after stop().
    m_wake.wait_for(lock, delay, [this] { return m_stopped; });
}

httplib::Server::Handler FaultInjector::wrap(const QString& route,
                                             httplib::Server::Handler handler) {
    return wrap(QStringList{route}, std::move(handler));
}

httplib::Server::Handler FaultInjector::wrap(const QStringList& routes,
                                             httplib::Server::Handler handler) {
    // Indices are collected once, here, and stay valid because the rule list never changes
    // afterwards. A rule appears once even if several of the route names could match it.
    QList<qsizetype> matching;
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        if (routes.contains(m_rules[i].route) || m_rules[i].route == u'*')
            matching.append(i);
    }
    if (matching.isEmpty())
        return handler;
    return [this, matching, handler = std::move(handler)](const httplib::Request& request,
                                                          httplib::Response& response) {
        std::optional<FaultRule::Kind> broken;
        std::chrono::milliseconds held{0};
        // List order matters: a delay listed before a status rule slows the error answer, while
        // rules listed after a status rule that strikes are neither applied nor counted.
        for (const qsizetype rule : matching) {
            if (!strikes(rule))
                continue;
            switch (m_rules[rule].kind) {
            case FaultRule::Kind::delay:
                wait(m_rules[rule].delay);
                break;
            case FaultRule::Kind::hold:
                // Holds add up and are served after the handler: 1000 ms and 500 ms give one wait
                // of 1500 ms.
                held += m_rules[rule].delay;
                break;
            case FaultRule::Kind::status:
                answerStatus(response, m_rules[rule].status);
                return;
            case FaultRule::Kind::cut:
            case FaultRule::Kind::malformedJson:
                // If several body faults strike the same request, the last one listed wins.
                broken = m_rules[rule].kind;
                break;
            }
        }
        // The handler must run before the hold and the damage: a held request has already done its
        // work, and breakBody needs the finished body.
        handler(request, response);
        if (held.count() > 0)
            wait(held);
        if (broken)
            breakBody(response, *broken);
    };
}

void FaultInjector::answerStatus(httplib::Response& response, int status) {
    response.status = status;
    if (status == 502 || status == 503 || status == 504) {
        // Gateways in front of the service answer with their own HTML page.
        const std::string reason = reasonPhrase(status).toStdString();
        response.set_content("<html><head><title>" + std::to_string(status) + ' ' + reason +
                                 "</title></head><body><h1>" + reason + "</h1></body></html>",
                             "text/html");
        return;
    }
    QJsonObject body{{QStringLiteral("detail"),
                      QStringLiteral("Injected failure: the development server was asked to "
                                     "answer HTTP %1 here.")
                          .arg(status)},
                     {QStringLiteral("status"), status}};
    if (status == 429) {
        body.insert(QStringLiteral("title"), QStringLiteral("Request was throttled."));
        // insert() replaces the general detail set above; the wait it names matches the
        // Retry-After header.
        body.insert(QStringLiteral("detail"),
                    QStringLiteral("Request was throttled. Expected available in 1 second."));
        response.set_header("Retry-After", "1");
    } else {
        body.insert(QStringLiteral("title"), reasonPhrase(status));
    }
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json");
}

// Replaces the finished body with a damaged one and leaves the status as the handler set it.
void FaultInjector::breakBody(httplib::Response& response, FaultRule::Kind kind) {
    std::string body = std::move(response.body);
    response.body.clear();
    // A prefix test: rfind limited to position 0 matches only at the start. It must come before
    // set_content changes the type.
    const bool audio = response.get_header_value("Content-Type").rfind("audio/", 0) == 0;
    if (kind == FaultRule::Kind::malformedJson && audio) {
        // A download answered in full and at once, but with bytes that are no audio: the
        // page a misconfigured storage host sends instead of the file.
        response.set_content("<html><head><title>Error</title></head><body>The file could not "
                             "be served.</body></html>",
                             "audio/wav");
        return;
    }
    if (kind == FaultRule::Kind::malformedJson) {
        // A prefix of a JSON object never parses: its closing brace is missing.
        const std::string prefix = body.substr(0, body.size() / 2);
        response.set_content(prefix.empty() ? std::string("{") : prefix, "application/json");
        return;
    }
    // Declare the whole length, send the first half, then drop the connection.
    const std::string type = response.get_header_value("Content-Type");
    // Headers are a multimap, so the old entry is removed before the provider sets its own type.
    response.headers.erase("Content-Type");
    // The provider runs after this function has returned and must be copyable, so the body and the
    // flag live in shared pointers.
    const auto whole = std::make_shared<std::string>(std::move(body));
    // An empty body could not be cut short; "{}" declares 2 bytes and sends 1.
    if (whole->empty())
        *whole = "{}";
    const auto sent = std::make_shared<bool>(false);
    response.set_content_provider(whole->size(), type.empty() ? "application/octet-stream" : type,
                                  [whole, sent](size_t, size_t, httplib::DataSink& sink) {
                                      // The first call writes half and reports success. As the
                                      // declared length is not reached, the server calls again,
                                      // and this false aborts the transfer.
                                      if (*sent)
                                          return false;
                                      *sent = true;
                                      sink.write(whole->data(), whole->size() / 2);
                                      return true;
                                  });
}

} // namespace quorvel::fakes
