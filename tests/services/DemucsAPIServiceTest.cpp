/*
 * Runs the stem separation client against a scripted loopback server, from the audio upload
 * through model lookup, prediction creation and status polls to the stem downloads. The fixture
 * scripts a run that succeeds, and a test then replaces the answer of one route to steer that run
 * elsewhere. The order matters: a replacement made before the good run is scripted would itself be
 * replaced. The server's record of requests lasts for a whole test, so tests that loop over cases
 * compare counts taken before and after a run. Results are judged both by what the client returns
 * or throws and by what the server received.
 */
#include "services/DemucsAPIService.h"
#include "platform/Failure.h"
#include "services/DemucsError.h"
#include "support/ReplicateFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace quorvel;
using namespace std::chrono_literals;
using test::LoopbackServer;

namespace {

const QString demucs = QStringLiteral("ryan5453/demucs");
// A small binary fixture with CR LF, a lone LF, zero bytes and something that looks like a
// multipart boundary, so any re-encoding or text handling of the bytes shows.
const QByteArray fixture("RIFF\r\n\0\0--boundary\r\n\xff\x00\n", 22);

// Reads a stem's file for comparison. A missing URL and a file that won't open give two different
// marker texts, so a failed comparison tells which of the two happened; neither can be mistaken
// for a served stem, whose bytes begin with "stem:".
QByteArray readFile(const std::optional<QUrl>& url) {
    if (!url)
        return "<absent>";
    QFile file(url->toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// GoogleTest builds a new fixture for each test, so scripted answers, recorded requests and the
// input file do not carry over from one test to the next. Within one test they do.
class DemucsAPIServiceTest : public ::testing::Test {
protected:
    test::ReplicateFake fake;
    QTemporaryDir folder;
    QUrl input;

    void SetUp() override {
        // The space and the "_temp" are there to differ from the "audio.wav" that the upload is
        // expected to carry: the local name must not reach the multipart header.
        input = QUrl::fromLocalFile(folder.filePath(QStringLiteral("my take_temp.wav")));
        QFile file(input.toLocalFile());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // input that could not be written. The file is closed, and so flushed, when it goes out of
        // scope here, before a client reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixture);
    }

    // The default of 300 attempts is the number of status requests that the timeout test counts;
    // change the two together.
    DemucsAPIService client(int attempts = 300) { return DemucsAPIService(nullptr, 1ms, attempts); }

    // Upload, lookup and creation succeed; the prediction succeeds with `output`.
    void serveRun(const QByteArray& output) {
        auto& server = fake.server();
        // The URL given for f1 is handed on as the prediction's audio input, which is where the
        // tests look for it. It is just text to the client, so nothing has to answer at that
        // address.
        server.reply(
            "POST", fake.api(QStringLiteral("/files")),
            LoopbackServer::json(201, R"({"id":"f1","urls":{"get":"https://files.example/f1"}})"));
        fake.serveModel(demucs, "dv1");
        server.reply("POST", fake.api(QStringLiteral("/predictions")),
                     LoopbackServer::json(201, R"({"id":"s1"})"));
        // The id s1 from the creation leads the client to these statuses. The first is unfinished,
        // so a run has to poll again before it sees the output. `output` is pasted in as raw JSON,
        // so it must be a complete JSON value such as "{}".
        fake.serveStatuses(
            QStringLiteral("s1"),
            {R"({"status":"starting"})", R"({"status":"succeeded","output":)" + output + "}"});
    }

    // Builds the output object of a prediction and, as a side effect, registers a download for
    // each name. The body names its stem ("stem:drums" for drums), so two stems swapped by the
    // client would show.
    QByteArray stemUrls(const QStringList& names) {
        QJsonObject output;
        for (const QString& name : names) {
            output.insert(name,
                          fake.serveFile(name + QStringLiteral(".wav"), "stem:" + name.toUtf8()));
        }
        return QJsonDocument(output).toJson(QJsonDocument::Compact);
    }

    // Turns a run into one comparable text: the failure's description, or "<no failure>" when the
    // run succeeds. An exception that is not a platform::Failure passes through and GoogleTest
    // reports it as a failed test.
    QString failureOf(DemucsAPIService service) {
        try {
            service.separateAudio(input);
        } catch (const platform::Failure& failure) {
            return failure.description();
        }
        return QStringLiteral("<no failure>");
    }
};

TEST_F(DemucsAPIServiceTest, AWholeSeparationUploadsPollsAndDownloadsTheStems) {
    serveRun(stemUrls({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
                       QStringLiteral("other")}));
    // In place before the client is made, so lines written during its construction would be caught
    // too.
    test::CapturedDiagnostics diagnostics;

    const AudioStems stems = client().separateAudio(input);

    EXPECT_EQ(readFile(stems.vocals), QByteArray("stem:vocals"));
    EXPECT_EQ(readFile(stems.drums), QByteArray("stem:drums"));
    EXPECT_EQ(readFile(stems.bass), QByteArray("stem:bass"));
    EXPECT_EQ(readFile(stems.other), QByteArray("stem:other"));
    EXPECT_TRUE(diagnostics.lines().isEmpty()); // no debug line for this client

    const auto uploads = fake.server().requestsTo(fake.api(QStringLiteral("/files")));
    ASSERT_EQ(uploads.size(), 1);
    const QByteArray contentType = uploads[0].header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    // The boundary differs from run to run, so it is taken from the header and the expected body
    // is rebuilt around it. That also proves that header and body use the same one.
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    // The form is an uppercase UUID: hexadecimal groups of 8, 4, 4, 4 and 12 digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch());
    const QByteArray expected = "--" + boundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"content\"; "
                                "filename=\"audio.wav\"\r\n" +
                                "Content-Type: audio/wav\r\n\r\n" + fixture + "\r\n--" + boundary +
                                "--\r\n";
    // Compared byte for byte: the zero bytes and the mixed line ends of the fixture must arrive
    // unchanged, and the closing boundary must follow on a new line.
    EXPECT_EQ(uploads[0].body, expected);
    EXPECT_EQ(uploads[0].header("Content-Length"), QByteArray::number(expected.size()));

    const auto creation = fake.server().requestsTo(fake.api(QStringLiteral("/predictions")));
    ASSERT_EQ(creation.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(creation[0].body).object();
    EXPECT_EQ(body.value(u"version").toString(), QStringLiteral("dv1"));
    const QJsonObject inputs = body.value(u"input").toObject();
    // The seven are audio, model, output_format, clip_mode, split, shifts and overlap, all checked
    // below. The count makes an extra input fail here.
    EXPECT_EQ(inputs.size(), 7);
    EXPECT_EQ(inputs.value(u"audio").toString(), QStringLiteral("https://files.example/f1"));
    EXPECT_EQ(inputs.value(u"model").toString(), QStringLiteral("htdemucs"));
    EXPECT_EQ(inputs.value(u"output_format").toString(), QStringLiteral("wav"));
    EXPECT_EQ(inputs.value(u"clip_mode").toString(), QStringLiteral("rescale"));
    EXPECT_TRUE(inputs.value(u"split").isBool() && inputs.value(u"split").toBool());
    // Checked in the raw bytes because a parsed number would not tell 1 from 1.0. The character
    // after it, a comma or the closing brace, rules out 1.0 and 10 as well, and allows the member
    // to stand anywhere in the object.
    EXPECT_TRUE(creation[0].body.contains("\"shifts\":1,") ||
                creation[0].body.contains("\"shifts\":1}"));
    EXPECT_DOUBLE_EQ(inputs.value(u"overlap").toDouble(), 0.25);
    for (const auto& request : fake.server().requests()) {
        // The key goes with requests under /v1/ and with no others: the stem downloads, which lie
        // under /files/, must not carry it.
        EXPECT_EQ(request.header("Authorization").isEmpty(), !request.path.startsWith(u"/v1/"))
            << request.path.toStdString();
    }
}

// The sound it separates is paid for already: a creation the service refuses (429) is
// waited out and sent again for as long as the service refuses, past the retries of other
// requests, and the separation then goes on as ever.
TEST_F(DemucsAPIServiceTest, ARefusedCreationIsWaitedOutForAsLongAsTheServiceRefuses) {
    serveRun(stemUrls({QStringLiteral("drums")}));
    // A Retry-After of 0 asks for no delay, which keeps six refusals in a row from slowing the
    // test.
    const test::ScriptedReply throttled{
        429, R"({"detail":"Request was throttled."})", "application/json", {{"Retry-After", "0"}}};
    QList<test::ScriptedReply> answers(6, throttled);
    answers.append(LoopbackServer::json(201, R"({"id":"s1"})"));
    // Must come after serveRun, which has scripted a creation that succeeds at once.
    fake.server().replies("POST", fake.api(QStringLiteral("/predictions")), answers);

    const AudioStems stems = client().separateAudio(input);

    EXPECT_EQ(readFile(stems.drums), QByteArray("stem:drums"));
    // Six refusals and the creation that is accepted.
    EXPECT_EQ(fake.server().count(fake.api(QStringLiteral("/predictions"))), 7);
}

TEST_F(DemucsAPIServiceTest, UploadAnswersAreReadUrlFirstThenUrlsGet) {
    // An empty second member means the answer must be refused. A text "url" wins over "urls";
    // without it "urls.get" is used. A number among the "urls" spoils the whole answer even though
    // "get" is good, as the third case shows.
    const QList<std::pair<QByteArray, QString>> cases = {
        {R"({"url":"https://a.example/1","urls":{"get":"https://b.example/2"}})",
         QStringLiteral("https://a.example/1")},
        {R"({"urls":{"get":"https://b.example/2","cancel":"https://b.example/c"}})",
         QStringLiteral("https://b.example/2")},
        {R"({"urls":{"get":"https://b.example/2","size":12}})", QString()},
        {R"({"urls":{"cancel":"https://b.example/c"}})", QString()},
        {R"({"url":5})", QString()},
        {R"(["https://a.example/1"])", QString()},
    };
    for (const auto& [answer, audio] : cases) {
        serveRun(stemUrls({QStringLiteral("vocals")}));
        fake.server().reply("POST", fake.api(QStringLiteral("/files")),
                            LoopbackServer::json(200, answer));
        // Earlier cases have already created predictions on the same server, so this case is
        // measured from the count so far.
        const int before = fake.server().count(fake.api(QStringLiteral("/predictions")));
        const QString description = failureOf(client());
        if (audio.isEmpty()) {
            EXPECT_EQ(description, QStringLiteral("Invalid response from API"))
                << answer.constData();
        } else {
            EXPECT_EQ(description, QStringLiteral("<no failure>")) << answer.constData();
            const auto creation =
                fake.server().requestsTo(fake.api(QStringLiteral("/predictions")));
            // One more creation than before, and the last one recorded is this case's.
            ASSERT_EQ(creation.size(), before + 1);
            EXPECT_EQ(QJsonDocument::fromJson(creation.last().body)[u"input"][u"audio"].toString(),
                      audio);
        }
    }
}

TEST_F(DemucsAPIServiceTest, EveryFailureRowGivesItsText) {
    // One broken answer in a run that is otherwise good: `method` and `route` say which step it
    // replaces, so the failure text must come from that step. An empty `expected` stands for an
    // answer that is not JSON, where just the start of the text is compared.
    struct Row {
        const char* name;
        QString route;
        QByteArray method;
        test::ScriptedReply reply;
        QString expected;
    };
    const QString files = fake.api(QStringLiteral("/files"));
    const QString model = fake.api(QStringLiteral("/models/ryan5453/demucs"));
    const QString predictions = fake.api(QStringLiteral("/predictions"));
    const QString status = fake.api(QStringLiteral("/predictions/s1"));
    // The rows follow the order of a run. The wording depends on the step as well as the answer: a
    // 413 on upload keeps the service's detail, while a 404 on lookup or status gets a fixed
    // phrase in its place. The bytes c3 28 are not valid UTF-8, so no detail can be read from them
    // and the text ends in "Unknown error".
    const QList<Row> rows = {
        {"upload refused", files, "POST", LoopbackServer::json(413, R"({"detail":"Too large"})"),
         QStringLiteral("Failed to upload audio file: HTTP 413: Too large")},
        {"upload not json", files, "POST", LoopbackServer::json(201, "<html>"), QString()},
        {"lookup refused", model, "GET", LoopbackServer::json(404, R"({"detail":"Not found."})"),
         QStringLiteral("Failed to get model version: the sound service does not know it (HTTP "
                        "404)")},
        {"lookup not an object", model, "GET", LoopbackServer::json(200, "[]"),
         QStringLiteral("Invalid response from API")},
        {"lookup without version", model, "GET",
         LoopbackServer::json(200, R"({"latest_version":null,"versions":[]})"),
         QStringLiteral("Could not determine model version")},
        {"creation refused, its detail in words", predictions, "POST",
         LoopbackServer::json(422, R"({"detail":"Invalid input"})"),
         QStringLiteral("HTTP 422: Invalid input")},
        {"creation not utf-8",
         predictions,
         "POST",
         {500, "\xc3\x28", "text/plain"},
         QStringLiteral("HTTP 500: Unknown error")},
        {"creation without id", predictions, "POST", LoopbackServer::json(201, R"({"status":"x"})"),
         QStringLiteral("Invalid response from API")},
        {"status refused", status, "GET", LoopbackServer::json(404, "oops"),
         QStringLiteral("Failed to check prediction status: the sound service does not know it "
                        "(HTTP 404)")},
        {"status without status", status, "GET", LoopbackServer::json(200, "{}"),
         QStringLiteral("Invalid response from API")},
        {"separation failed", status, "GET",
         LoopbackServer::json(200, R"({"status":"failed","error":"CUDA out of memory"})"),
         QStringLiteral("Separation failed: CUDA out of memory")},
        {"separation failed without error", status, "GET",
         LoopbackServer::json(200, R"({"status":"failed"})"),
         QStringLiteral("Separation failed: Unknown error")},
        {"output null", status, "GET",
         LoopbackServer::json(200, R"({"status":"succeeded","output":null})"),
         QStringLiteral("Invalid response from API")},
        {"output an array", status, "GET",
         LoopbackServer::json(200, R"({"status":"succeeded","output":["https://x/v.wav"]})"),
         QStringLiteral("Invalid response from API")},
        {"output with a null stem", status, "GET",
         LoopbackServer::json(
             200, R"({"status":"succeeded","output":{"vocals":"https://x/v.wav","drums":null}})"),
         QStringLiteral("Invalid response from API")},
    };
    for (const auto& row : rows) {
        // Scripted anew for each row, which also puts back the route that the row before it broke.
        serveRun(stemUrls({QStringLiteral("vocals")}));
        // The list a failed creation is looked up in holds nothing.
        fake.server().reply("GET", predictions,
                            LoopbackServer::json(200, R"({"results":[],"next":null})"));
        // Last, so that it replaces the good answer that serveRun gave this route.
        fake.server().reply(row.method, row.route, row.reply);
        const QString description = failureOf(client());
        if (row.expected.isEmpty())
            EXPECT_TRUE(description.startsWith(u"The sound service's answer could not be read"))
                << row.name;
        else
            EXPECT_EQ(description.toStdString(), row.expected.toStdString()) << row.name;
    }
}

// A run that keeps some parts fetches only those; the others are never downloaded (and are
// not missing: they were not asked for).
TEST_F(DemucsAPIServiceTest, OnlyTheWantedStemsAreFetched) {
    const QStringList all{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
                          QStringLiteral("other")};
    // `fetched` lists the stems that must be downloaded for `wanted`. With no choice made
    // (nullopt), all four are.
    const struct {
        StemsWanted wanted;
        QStringList fetched;
    } rows[] = {
        {QSet<StemType>{StemType::drums}, {QStringLiteral("drums")}},
        {QSet<StemType>{StemType::vocals, StemType::other},
         {QStringLiteral("vocals"), QStringLiteral("other")}},
        {std::nullopt, all},
    };
    // Counts the requests for one stem's file so far, at the path stemUrls registered it under.
    const auto downloads = [&](const QString& name) {
        return fake.server().count(QStringLiteral("/files/") + name + QStringLiteral(".wav"));
    };
    for (const auto& row : rows) {
        serveRun(stemUrls(all));
        // The counts keep growing over the rows, so each row is judged by the difference: one more
        // for a wanted stem, none for the others.
        QMap<QString, int> before;
        for (const QString& name : all)
            before.insert(name, downloads(name));
        const AudioStems stems = client().separateAudioReporting(input, {}, {}, {}, row.wanted);
        for (const QString& name : all) {
            // The names in `all` must be raw values of StemType, or this dereferences an empty
            // optional.
            const StemType stem = *StemType::fromRawValue(name);
            const bool fetched = row.fetched.contains(name);
            EXPECT_EQ(downloads(name) - before.value(name), fetched ? 1 : 0) << name.toStdString();
            EXPECT_EQ(stems.file(stem).has_value(), fetched) << name.toStdString();
        }
        EXPECT_TRUE(stems.missingCauses.isEmpty());
    }
}

// The chosen stems download at the same time: each download is held until all four stems
// have been asked for (one after another, the first would wait in vain and be refused, on
// every retry).
TEST_F(DemucsAPIServiceTest, TheStemsDownloadAtTheSameTime) {
    // Shared by the download handlers, which block at the same time and so need the server to
    // answer requests in parallel. They hold these locals by reference, so no download may still
    // be running when the test body ends.
    std::mutex lock;
    std::condition_variable arrived;
    QSet<QString> waiting; // the stems whose download has arrived
    QJsonObject output;
    for (const StemType stem : StemType::allCases()) {
        const QString path = QStringLiteral("/files/together-") + stem.rawValue();
        // `stem` is captured by value because the loop variable is gone by the time a request
        // arrives.
        fake.server().handle("GET", path, [&, stem](const test::RecordedRequest&) {
            std::unique_lock guard(lock);
            // A set, so a stem that is asked for again on a retry still counts once.
            waiting.insert(stem.rawValue());
            arrived.notify_all();
            // Waiting releases the lock, which lets the other handlers add their stems. The fourth
            // to arrive makes the condition true and wakes the rest. If downloads came one by one,
            // the first would give up after 5 seconds with one stem in the set and answer 503.
            const bool together = arrived.wait_for(guard, 5s, [&] { return waiting.size() == 4; });
            return test::ScriptedReply{together ? 200 : 503, "stem:" + stem.rawValue().toUtf8(),
                                       "audio/wav"};
        });
        output.insert(stem.rawValue(), fake.server().url(path));
    }
    serveRun(QJsonDocument(output).toJson(QJsonDocument::Compact));

    const AudioStems stems = client().separateAudio(input);
    for (const StemType stem : StemType::allCases())
        EXPECT_EQ(readFile(stems.file(stem)), "stem:" + stem.rawValue().toUtf8());
    EXPECT_TRUE(stems.missingCauses.isEmpty());
}

// A stem that cannot be fetched does not fail the separation: the run returns the stems it has and
// leaves the others empty. Two ways to fail are tried, a dropped connection for drums and a 404
// for bass.
TEST_F(DemucsAPIServiceTest, MissingAndFailedStemsAreAbsent) {
    const QString refused = QStringLiteral("/files/refused.wav");
    fake.server().reply("GET", refused, {.dropConnection = true});
    // Parsed back into an object so that entries with bad downloads can be added beside the two
    // good ones.
    QJsonObject output =
        QJsonDocument::fromJson(stemUrls({QStringLiteral("vocals"), QStringLiteral("other")}))
            .object();
    output.insert(QStringLiteral("drums"), fake.server().url(refused));
    output.insert(QStringLiteral("bass"),
                  fake.serveFile(QStringLiteral("gone.wav"), "<html>", 404));
    // A name that is not one of the four stems must not make the output invalid.
    output.insert(QStringLiteral("piano"), QStringLiteral("https://ignored.example/p.wav"));
    serveRun(QJsonDocument(output).toJson(QJsonDocument::Compact));

    const AudioStems stems = client().separateAudio(input);
    EXPECT_EQ(readFile(stems.vocals), QByteArray("stem:vocals"));
    EXPECT_FALSE(stems.drums.has_value());
    EXPECT_FALSE(stems.bass.has_value());
    EXPECT_EQ(readFile(stems.other), QByteArray("stem:other"));

    // An empty object is a valid output with no stems, unlike the null and array outputs among the
    // failure rows, which are refused.
    serveRun("{}");
    const AudioStems none = client().separateAudio(input);
    EXPECT_FALSE(none.vocals || none.drums || none.bass || none.other);
}

TEST_F(DemucsAPIServiceTest, TimesOutAfterTheAttemptLimit) {
    serveRun("{}");
    // Replaces the statuses of serveRun. The last status in a list is repeated, so this single one
    // answers all the polls and the prediction never finishes.
    fake.serveStatuses(QStringLiteral("s1"), {R"({"status":"processing"})"});
    EXPECT_EQ(failureOf(client()), QStringLiteral("Separation timed out"));
    // Equal to the default attempts of client(): the limit counts status requests, and no further
    // one is sent once it is reached.
    EXPECT_EQ(fake.server().count(fake.api(QStringLiteral("/predictions/s1"))), 300);
}

TEST_F(DemucsAPIServiceTest, AnUnreadableFileFailsBeforeAnyRequest) {
    // The whole run could succeed if a request were sent, so the empty record below shows that the
    // file is read before anything goes out.
    serveRun("{}");
    input = QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.wav")));
    EXPECT_TRUE(failureOf(client()).startsWith(u"Could not read "));
    EXPECT_TRUE(fake.server().requests().isEmpty());
}

// Outside the fixture because its fake has to be set up without a key. The service is made with
// its defaults, and after the environment variable is unset, so it finds no key there either.
TEST(DemucsKeyResolutionTest, NoKeyIsSilentAndSendsNothing) {
    test::ReplicateFake fake("");
    test::CapturedDiagnostics diagnostics;
    test::ScopedEnvironment environment;
    environment.unset("REPLICATE_API_KEY");
    DemucsAPIService service;
    EXPECT_TRUE(diagnostics.lines().isEmpty());
    try {
        // The file does not exist, yet the error expected is the missing key: the key is checked
        // before the file is read.
        service.separateAudio(QUrl::fromLocalFile(QStringLiteral("/nonexistent.wav")));
        // Reached if nothing was thrown; without it a run that succeeded would pass unnoticed.
        ADD_FAILURE();
    } catch (const DemucsError& error) {
        EXPECT_EQ(error.kind(), DemucsError::missingAPIKey);
        EXPECT_EQ(error.description(), QStringLiteral("Replicate API key is missing"));
    }
    EXPECT_TRUE(fake.server().requests().isEmpty());
}

} // namespace
