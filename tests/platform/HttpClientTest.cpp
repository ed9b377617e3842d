/*
 * Sends real HTTP exchanges through CurlHttpClient to scripted servers on the loopback interface
 * and checks both ends: what the client returns or throws, and what the server recorded. A reply
 * or handler has to be registered for a route before the request is sent to it. An HTTP error
 * status comes back as an ordinary response, while broken exchanges, stops and file trouble arrive
 * as TransportError, Cancelled and FileError. Several tests depend on real time, so their sleeps,
 * trickle rates and time-outs must keep their proportions.
 */
#include "platform/CurlHttpClient.h"
#include "platform/Failure.h"
#include "support/LoopbackServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvel;
using platform::HttpRequest;

namespace {

TEST(CurlHttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    test::LoopbackServer server;
    server.reply("POST", QStringLiteral("/echo"),
                 {201, "{\"ok\":true}", "application/json", {{"X-Answer", "yes"}}});
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(server.url(QStringLiteral("/echo")));
    request.headers = {{"Authorization", "Token abc"},
                       {"Content-Type", "application/octet-stream"}};
    // The length is given because the body holds a zero byte: a, CR, LF, b, NUL, c make 6. Built
    // from the bare literal it would end after 4 bytes, and the test would no longer show that
    // binary bodies survive.
    request.body = QByteArray("a\r\nb\0c", 6);

    const auto response = platform::CurlHttpClient().send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, QByteArray("{\"ok\":true}"));
    // Asked for in lower case although the server sends "X-Answer", so the lookup must ignore
    // case.
    EXPECT_EQ(response.header("x-answer"), QByteArray("yes"));
    const auto received = server.requestsTo(QStringLiteral("/echo"));
    // Has to be an ASSERT, since the lines below index the first element and would read past an
    // empty list.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].body, request.body);
    EXPECT_EQ(received[0].header("Authorization"), QByteArray("Token abc"));
    EXPECT_EQ(received[0].header("Content-Length"), QByteArray("6"));
}

// A 404 must not throw: callers need its status and body to decide what to do. No method is set,
// so this also relies on the request being a GET by default.
TEST(CurlHttpClientTest, ErrorStatusesAreAnswersNotFailures) {
    test::LoopbackServer server;
    server.reply("GET", QStringLiteral("/missing"), {404, "gone", "text/plain"});
    HttpRequest request;
    request.url = QUrl(server.url(QStringLiteral("/missing")));
    const auto response = platform::CurlHttpClient().send(request);
    EXPECT_EQ(response.status, 404);
    EXPECT_FALSE(response.isSuccess());
    EXPECT_EQ(response.body, QByteArray("gone"));
}

// A 307 asks the client to repeat the same method and body at the new address. Following it
// blindly would hand the key header and the password to a different server, which is the role
// `elsewhere` plays.
TEST(CurlHttpClientTest, RedirectsAreFollowedOnlyWhenAllowed) {
    test::LoopbackServer elsewhere;
    elsewhere.reply("POST", QStringLiteral("/steal"), {200, "got it", "text/plain"});
    test::LoopbackServer server;
    server.reply(
        "POST", QStringLiteral("/token"),
        {307, "", "text/plain", {{"Location", elsewhere.url(QStringLiteral("/steal")).toUtf8()}}});
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(server.url(QStringLiteral("/token")));
    request.headers = {{"Apikey", "secret"}};
    request.body = "password=hunter2";

    request.followRedirects = false;
    EXPECT_EQ(platform::CurlHttpClient().send(request).status, 307);
    // Checked before the second send, because that one is meant to arrive there. The 307 itself is
    // what the caller gets back.
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    request.followRedirects = true;
    EXPECT_EQ(platform::CurlHttpClient().send(request).body, QByteArray("got it"));
    // Exactly one, since the first send left none: the permitted redirect was followed once and
    // not repeated.
    EXPECT_EQ(elsewhere.requests().size(), 1);
}

// For POST data libcurl adds a form content type of its own unless told otherwise, which would
// describe a body that does not exist.
TEST(CurlHttpClientTest, APostWithoutBodyNamesNoContentType) {
    test::LoopbackServer server;
    server.reply("POST", QStringLiteral("/logout"), {204, "", "text/plain"});
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(server.url(QStringLiteral("/logout")));
    EXPECT_EQ(platform::CurlHttpClient().send(request).status, 204);
    const auto received = server.requestsTo(QStringLiteral("/logout"));
    ASSERT_EQ(received.size(), 1);
    EXPECT_FALSE(received[0].headers.contains("content-type"));
}

TEST(CurlHttpClientTest, TheTimeOutIsForSilenceNotForTheWholeExchange) {
    // A slow line: 16 bytes, one every 250 ms, takes longer than the time-out in all, yet a
    // byte arrives in every stretch of the time-out. A silent server says nothing for longer.
    const std::chrono::seconds timeout(3);
    test::LoopbackServer server;
    // 16 bytes at 250 ms each take about 4 s, more than the 3 s allowed, yet no gap is longer than
    // a quarter of a second. A limit on the whole exchange would fail here.
    server.reply("GET", QStringLiteral("/slow-line"),
                 {.status = 200, .body = "0123456789abcdef", .trickleMs = 250});
    // Silent for 5 s, 2 s longer than the time-out, so the client gives up well before the empty
    // reply is returned.
    server.handle("GET", QStringLiteral("/silent"), [](const test::RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        return test::ScriptedReply{};
    });
    HttpRequest request;
    request.timeout = timeout;
    request.url = QUrl(server.url(QStringLiteral("/slow-line")));
    EXPECT_EQ(platform::CurlHttpClient().send(request).body, QByteArray("0123456789abcdef"));
    // The same request is used again, so the 3 s time-out still applies and only the address
    // differs.
    request.url = QUrl(server.url(QStringLiteral("/silent")));
    EXPECT_THROW(platform::CurlHttpClient().send(request), platform::TransportError);
}

TEST(CurlHttpClientTest, TransportFailuresCarryReadableText) {
    int freePort = 0;
    {
        // The server lives only inside this block. Its port is read while it is open and nobody
        // listens there once it has closed, so a connection to it is refused.
        test::LoopbackServer closed;
        freePort = closed.port();
    }
    test::LoopbackServer dropping;
    dropping.reply("GET", QStringLiteral("/cut"), {.dropConnection = true});
    // Three different ways to fail: no connection, a connection dropped without an answer, and a
    // scheme that is not HTTP. The last must fail like the others and not return the contents of a
    // local file.
    for (const QString& url :
         {QStringLiteral("http://127.0.0.1:%1/").arg(freePort),
          dropping.url(QStringLiteral("/cut")), QStringLiteral("file:///etc/passwd")}) {
        HttpRequest request;
        request.url = QUrl(url);
        try {
            platform::CurlHttpClient().send(request);
            // Reached only if send returns normally. An exception of another type is not caught
            // below and fails the test too.
            ADD_FAILURE() << "no failure for " << url.toStdString();
        } catch (const platform::TransportError& error) {
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
}

// The stop comes after 100 ms while the handler sleeps for 3 s, so it meets an exchange that is
// waiting for its answer. It must surface as Cancelled, so that callers can tell it from a network
// failure.
TEST(CurlHttpClientTest, AStopRequestAbortsAnExchangeInFlight) {
    test::LoopbackServer server;
    server.handle("GET", QStringLiteral("/slow"), [](const test::RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return test::ScriptedReply{};
    });
    std::stop_source stop;
    HttpRequest request;
    request.url = QUrl(server.url(QStringLiteral("/slow")));
    request.stop = stop.get_token();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_THROW(platform::CurlHttpClient().send(request), platform::Cancelled);
    // EXPECT_THROW does not leave the test when it fails, so this join is always reached.
    // Destroying a thread that has not been joined would end the process.
    stopper.join();
}

// A body file takes a successful answer's body as it arrives; other answers keep theirs in
// memory; an exchange stopped part-way or a file that cannot be written leaves no file.
TEST(CurlHttpClientTest, ASuccessfulBodyGoesIntoTheBodyFile) {
    test::LoopbackServer server;
    server.reply("GET", QStringLiteral("/stem"),
                 {200, QByteArray("RIFF\0\r\nstem", 11), "audio/wav"});
    server.reply("GET", QStringLiteral("/empty"), {200, "", "audio/wav"});
    server.reply("GET", QStringLiteral("/missing"), {404, "gone", "text/plain"});
    // 40 bytes at 50 ms each take about 2 s, so the stop at 300 ms below falls in the middle of
    // the body, after some of it has arrived.
    server.reply("GET", QStringLiteral("/slow"),
                 {200, QByteArray(40, 'x'), "audio/wav", {}, false, 50});
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("body.part"));
    // Without a third argument the stop token is empty and never asks for a stop, so only the slow
    // fetch can be cancelled.
    const auto fetch = [&](const QString& path, const QString& into, std::stop_token stop = {}) {
        HttpRequest request;
        request.url = QUrl(server.url(path));
        request.bodyFile = into;
        request.stop = stop;
        return platform::CurlHttpClient().send(request);
    };
    // A missing file gives the marker text, not an empty array. Otherwise the check after the
    // empty answer could not tell an empty file from none at all.
    const auto contents = [&] {
        QFile written(file);
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("<no file>");
    };

    auto answer = fetch(QStringLiteral("/stem"), file);
    EXPECT_TRUE(answer.bodyInFile);
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_EQ(contents(), QByteArray("RIFF\0\r\nstem", 11));

    // The file still holds the 11 bytes of the previous answer. An empty success must replace
    // them, not leave them in place.
    answer = fetch(QStringLiteral("/empty"), file);
    EXPECT_TRUE(answer.bodyInFile);
    EXPECT_EQ(contents(), QByteArray());

    // Removed first, so that the existence check after the 404 speaks for this fetch alone.
    QFile::remove(file);
    answer = fetch(QStringLiteral("/missing"), file);
    EXPECT_FALSE(answer.bodyInFile);
    EXPECT_EQ(answer.body, QByteArray("gone"));
    EXPECT_FALSE(QFile::exists(file));

    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(fetch(QStringLiteral("/slow"), file, stop.get_token()), platform::Cancelled);
    stopper.join();
    // No file was there before the slow fetch, so this shows that the part already received was
    // cleared away.
    EXPECT_FALSE(QFile::exists(file));

    // The parent folders do not exist, and the client is expected to report that as FileError, not
    // to create them.
    const QString nowhere = folder.filePath(QStringLiteral("no/such/folder/body.part"));
    EXPECT_THROW(fetch(QStringLiteral("/stem"), nowhere), platform::FileError);
    EXPECT_FALSE(QFile::exists(nowhere));
}

// An upload is read from its file as it goes out; a redirect that keeps the method sends it
// again from its first byte.
TEST(CurlHttpClientTest, AnUploadFileIsSentBetweenTheBodyAndItsTail) {
    test::LoopbackServer server;
    server.reply("POST", QStringLiteral("/files"), {201, "{}", "application/json"});
    server.reply(
        "POST", QStringLiteral("/moved"),
        {307, "", "text/plain", {{"Location", server.url(QStringLiteral("/files")).toUtf8()}}});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("audio.wav"));
    // The byte at i is i * 7 modulo 256, so 37 gives 259 and is stored as 3. As 7 is odd, all 256
    // values occur, zero and line breaks among them, and a lost or shifted block would show in the
    // comparison.
    QByteArray content(300'000, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out what is still buffered; without it the client could read a shorter file.
    file.close();
    const auto upload = [&](const QString& route, const QString& from) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(server.url(route));
        request.body = "head\r\n";
        request.uploadFile = from;
        request.bodyTail = "\r\ntail";
        return platform::CurlHttpClient().send(request);
    };

    // 6 bytes of head, 300,000 of content and 6 of tail make 300,012, which is also the
    // Content-Length expected below.
    const QByteArray expected = "head\r\n" + content + "\r\ntail";
    for (const QString& route : {QStringLiteral("/files"), QStringLiteral("/moved")})
        EXPECT_EQ(upload(route, path).status, 201) << route.toStdString();
    const auto received = server.requestsTo(QStringLiteral("/files"));
    // One arrived directly and one by way of /moved. Both must be complete, which for the second
    // means the file was read again from its start.
    ASSERT_EQ(received.size(), 2);
    for (const auto& request : received) {
        EXPECT_EQ(request.body, expected);
        EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expected.size()));
    }

    EXPECT_THROW(upload(QStringLiteral("/files"), folder.filePath(QStringLiteral("gone.wav"))),
                 platform::FileError);
    // Still two: the missing file was noticed before any request reached the server.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/files")).size(), 2);
}

// Eight threads send ten requests each through the one shared client, so 80 must succeed. The
// counter is atomic because all threads raise it, and an exception leaving a thread would end the
// process.
TEST(CurlHttpClientTest, SafeFromSeveralThreadsAtOnce) {
    test::LoopbackServer server;
    server.reply("GET", QStringLiteral("/n"), {200, "x", "text/plain"});
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                HttpRequest request;
                request.url = QUrl(server.url(QStringLiteral("/n")));
                if (platform::CurlHttpClient::shared()->send(request).body == "x")
                    ++succeeded;
            }
        });
    }
    // The threads use the server and the counter by reference, so they must all have finished
    // before the total is read and those locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(succeeded.load(), 80);
}

} // namespace
