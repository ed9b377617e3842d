// Faults injected per route for reliability tests: error statuses, delays, cut connections
// and malformed JSON, seen through the project's real HTTP client; all off by default.
#include "FakeServiceHost.h"
#include "platform/CurlHttpClient.h"
#include "platform/Failure.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::fakes;
using test::FakeServiceHost;
using Kind = FaultRule::Kind;

namespace {

TEST(FaultRuleTest, ReadsTheCommandLineForms) {
    // One command-line text and the rule it must give; for texts that are not valid only `kind`,
    // `text` and `valid` count.
    struct Case {
        Kind kind;
        const char* text;
        bool valid;
        QString route;
        double fraction;
        int status;
        int delay;
    };
    // A status rule needs route=fraction:status, a delay takes route=milliseconds with an optional
    // :fraction, and a cut takes a route with an optional =fraction. Where the text leaves them
    // out, the fraction is 1 and the status 500, which is why delay and cut rows expect 500.
    const QList<Case> cases{
        {Kind::status, "create=0.5:429", true, QStringLiteral("create"), 0.5, 429, 0},
        {Kind::status, "*=1:502", true, QStringLiteral("*"), 1.0, 502, 0},
        {Kind::status, "create=0.5", false, {}, 0, 0, 0},
        {Kind::status, "create=1.5:500", false, {}, 0, 0, 0},
        {Kind::status, "create=1:200", false, {}, 0, 0, 0},
        {Kind::status, "=1:500", false, {}, 0, 0, 0},
        {Kind::delay, "status=1500", true, QStringLiteral("status"), 1.0, 500, 1500},
        {Kind::delay, "status=200:0.25", true, QStringLiteral("status"), 0.25, 500, 200},
        {Kind::delay, "status", false, {}, 0, 0, 0},
        {Kind::delay, "status=-5", false, {}, 0, 0, 0},
        {Kind::cut, "output", true, QStringLiteral("output"), 1.0, 500, 0},
        {Kind::cut, "output=0.25", true, QStringLiteral("output"), 0.25, 500, 0},
        {Kind::malformedJson, "create=x", false, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto rule = FaultRule::parse(c.kind, QString::fromUtf8(c.text), &error);
        ASSERT_EQ(rule.has_value(), c.valid) << error.toStdString();
        if (!rule) {
            // The message has to quote the rejected text; there is no rule to compare after that,
            // hence the `continue`.
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.text)));
            continue;
        }
        EXPECT_EQ(rule->route, c.route);
        EXPECT_EQ(rule->fraction, c.fraction);
        EXPECT_EQ(rule->status, c.status);
        EXPECT_EQ(rule->delay.count(), c.delay);
    }
}

// In these patterns the hits among the first n requests are n times the fraction, rounded up: at
// 0.3 that is one of three, two of four and three of seven, so requests 0, 3 and 6 are hit.
TEST(FaultInjectorTest, HitsAreSpreadEvenlyFromTheFirst) {
    auto pattern = [](double fraction) {
        QString hits;
        for (int i = 0; i < 8; ++i)
            hits += FaultInjector::hits(i, fraction) ? u'x' : u'.';
        return hits;
    };
    EXPECT_EQ(pattern(0.0), u"........");
    EXPECT_EQ(pattern(0.5), u"x.x.x.x.");
    EXPECT_EQ(pattern(0.25), u"x...x...");
    EXPECT_EQ(pattern(0.1 + 0.2), u"x..x..x."); // 0.30000000000000004 is still three tenths
    EXPECT_EQ(pattern(1.0), u"xxxxxxxx");
}

FakeReplicateServer::Options withFaults(QList<FaultRule> rules) {
    FakeReplicateServer::Options options;
    options.faults = std::move(rules);
    return options;
}

const QString lyria = QStringLiteral("/models/google/lyria-2");

TEST(FaultInjectorTest, ErrorStatusesHaveTheBodiesOfTheServiceAndItsGateway) {
    // Half of the requests are hit, starting with the first, so four in a row give 429, 200, 429,
    // 200.
    FaultRule throttled{Kind::status, QStringLiteral("models"), 0.5, 429};
    FakeServiceHost host(withFaults({throttled}));
    QList<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses << host.send("GET", host.api(lyria)).status;
    EXPECT_EQ(statuses, (QList<int>{429, 200, 429, 200}));
    // The fifth request on this route, index 4, is a hit again; another request added before it
    // would shift the pattern and bring a normal answer.
    const auto response = host.send("GET", host.api(lyria));
    EXPECT_EQ(response.header("Retry-After"), QByteArray("1"));
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    EXPECT_EQ(body.value(u"title").toString(), u"Request was throttled.");
    EXPECT_EQ(body.value(u"status"), QJsonValue(429));
    // Other routes are untouched.
    EXPECT_EQ(host.send("GET", host.api(QStringLiteral("/models/ryan5453/demucs"))).status, 200);

    // Both hosts are alive here, so each request takes its URL from the host it is meant for. The
    // gateway error is an HTML page, unlike the JSON body above.
    FakeServiceHost gateway(withFaults({{Kind::status, QStringLiteral("*"), 1.0, 502}}));
    const auto bad = gateway.send("GET", gateway.api(lyria));
    EXPECT_EQ(bad.status, 502);
    EXPECT_TRUE(bad.header("Content-Type").startsWith("text/html"));
    EXPECT_TRUE(bad.body.contains("Bad Gateway"));
}

TEST(FaultInjectorTest, MalformedJsonAndCutConnections) {
    FakeServiceHost host(withFaults(
        {{Kind::malformedJson, QStringLiteral("models")}, {Kind::cut, QStringLiteral("file")}}));
    // The status stays 200, so a client notices this fault only when it parses the body.
    const auto malformed = host.send("GET", host.api(lyria));
    EXPECT_EQ(malformed.status, 200);
    QJsonParseError error;
    QJsonDocument::fromJson(malformed.body, &error);
    EXPECT_NE(error.error, QJsonParseError::NoError) << malformed.body.toStdString();

    // The upload has to come through to yield an id: the "file" rule is meant for the fetch below,
    // not for the POST to /files.
    const QString file =
        host.api(QStringLiteral("/files/") + host.upload("bytes").value(u"id").toString());
    EXPECT_THROW(host.send("GET", file), platform::TransportError);
}

TEST(FaultInjectorTest, DelaysHoldTheAnswerBackAndEndWhenTheServerStops) {
    FakeServiceHost host(withFaults(
        {{Kind::delay, QStringLiteral("models"), 1.0, 500, std::chrono::milliseconds(300)}}));
    QElapsedTimer timer;
    timer.start();
    // The 500 in the rule only fills the status position; a delayed request still gets its normal
    // answer.
    EXPECT_EQ(host.send("GET", host.api(lyria)).status, 200);
    // Only a lower bound, so a slow machine cannot fail the test.
    EXPECT_GE(timer.elapsed(), 300);

    // A delay far longer than any test does not hold the server's shutdown.
    auto slow = std::make_unique<FakeServiceHost>(
        withFaults({{Kind::delay, QStringLiteral("models"), 1.0, 500, std::chrono::hours(1)}}));
    // The URL is captured by value and the request built by hand, because `slow` is destroyed
    // while this thread is still sending. The failure is caught since an exception leaving a
    // thread would terminate the process; how the request ends does not matter here.
    std::thread client([url = slow->api(lyria)] {
        platform::HttpRequest request;
        request.url = QUrl(url);
        try {
            platform::CurlHttpClient::shared()->send(request);
        } catch (const platform::Failure&) {
        }
    });
    // Gives the client time to reach the server, so that the shutdown meets a request that is
    // being held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Has to return although the delay has an hour left; joining the client first would wait for
    // that hour.
    slow.reset();
    client.join();
}

} // namespace
