/*
 * Runs whole sound generations through ReplicateAPIService against a loopback server and checks
 * both what the caller gets and which requests the server received. A run goes through four
 * stages: look up the model, create a prediction, poll its status, download the output. Each test
 * scripts the answers for these stages first and starts the client afterwards, then reads the
 * outcome from the returned file or the thrown failure and counts requests by path. Later groups
 * cover key resolution, retries, cancelling, the look-up after a lost creation answer and the
 * reading of "Retry-After".
 */
#include "services/ReplicateAPIService.h"
#include "platform/DownloadFolder.h"
#include "platform/Failure.h"
#include "services/ReplicateError.h"
#include "support/ReplicateFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;
using test::LoopbackServer;

namespace {

// The model the client is expected to ask for by itself. The tests below also spell it out in
// their route paths, so a change of the service's model has to be made in both places.
const QString lyria = QStringLiteral("google/lyria-2");

// Gives each test a fake service of its own, so scripted routes and request counts start afresh.
class ReplicateAPIServiceTest : public ::testing::Test {
protected:
    test::ReplicateFake fake;

    // Polls with a 1 ms pause so that even a run through all 120 attempts ends quickly. Tests that
    // need a long pause build their own service instead.
    ReplicateAPIService client(int attempts = 120) {
        return ReplicateAPIService(nullptr, 1ms, attempts);
    }

    // Lookup, creation of prediction "p1" and a status that succeeds with `output`.
    void serveRun(const QByteArray& output) {
        // `output` is pasted into the JSON as it is, so a text value must bring its own quotes:
        // "\"x\"" gives "output":"x", while null or [] go in bare.
        fake.serveModel(lyria, "v123");
        fake.server().reply("POST", fake.api(QStringLiteral("/predictions")),
                            LoopbackServer::json(201, R"({"id":"p1","status":"starting"})"));
        // The answers are served in this order, one per status request, and the last one goes on
        // being served when more requests come: the time-out test scripts a single answer and
        // counts 120 requests.
        fake.serveStatuses(QStringLiteral("p1"),
                           {R"({"status":"starting"})", R"({"status":"processing"})",
                            R"({"status":"succeeded","output":)" + output + "}"});
    }

    // The description of the failure of one generation.
    QString failureOf(ReplicateAPIService service) {
        // Only platform::Failure is turned into text. An exception of another type leaves this
        // method and fails the test, instead of passing for a described failure.
        try {
            service.generateAudio(QStringLiteral("dark techno, 128 bpm"), std::nullopt);
        } catch (const platform::Failure& failure) {
            return failure.description();
        }
        // A marker instead of an empty text, so that success can be told from a failure whose
        // description is empty.
        return QStringLiteral("<no failure>");
    }
};

// A file that cannot be opened reads as empty. Callers therefore compare with content that is not
// empty, which a missing file cannot match.
QByteArray readFile(const QUrl& url) {
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ReplicateAPIServiceTest, AWholeGenerationDownloadsTheOutput) {
    // The length is given because the bytes hold a NUL: without it QByteArray would stop after
    // "RIFF", 4 bytes instead of 9, and the test would not show that binary audio survives the
    // download.
    const QString audio = fake.serveFile(QStringLiteral("out.wav"), QByteArray("RIFF\0\x01wav", 9));
    serveRun("\"" + audio.toUtf8() + "\"");
    // Capturing has to start before the generation, since the check at the end is that the run
    // wrote no line at all.
    test::CapturedDiagnostics diagnostics;

    const QUrl result =
        client().generateAudio(QStringLiteral("dark techno, 128 bpm"), std::nullopt);

    EXPECT_EQ(readFile(result), QByteArray("RIFF\0\x01wav", 9));
    const QFileInfo info(result.toLocalFile());
    // The file lies in the folder of this process, which is itself a direct child of the user's
    // download folder.
    EXPECT_EQ(info.absolutePath(), platform::processDownloadFolder());
    EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), platform::downloadFolder());
    // The name is an upper-case UUID, in groups of 8, 4, 4, 4 and 12 hex digits, followed by
    // ".wav". It owes nothing to the name "out.wav" in the URL.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$"))
            .match(info.fileName())
            .hasMatch())
        << info.fileName().toStdString();

    auto& server = fake.server();
    EXPECT_EQ(server.count(fake.api(QStringLiteral("/models/google/lyria-2"))), 1);
    // One request for each of the three scripted statuses: starting, processing, succeeded.
    // Polling stops at the last.
    EXPECT_EQ(server.count(fake.api(QStringLiteral("/predictions/p1"))), 3);
    // The key may go to the API paths only. The output URL comes from an answer and can point to
    // another host, so the download must carry no Authorization header.
    for (const auto& request : server.requests()) {
        const bool isApi = request.path.startsWith(u"/v1/");
        EXPECT_EQ(request.header("Authorization"),
                  isApi ? QByteArray("Token test-key") : QByteArray())
            << request.path.toStdString();
    }
    const auto creation = server.requestsTo(fake.api(QStringLiteral("/predictions")));
    ASSERT_EQ(creation.size(), 1);
    EXPECT_EQ(creation[0].header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(creation[0].body).object();
    // Comparing the whole object also catches surplus fields, such as a "negative_prompt" sent
    // although the argument was std::nullopt.
    EXPECT_EQ(body, QJsonObject({{QStringLiteral("version"), QStringLiteral("v123")},
                                 {QStringLiteral("input"),
                                  QJsonObject{{QStringLiteral("prompt"),
                                               QStringLiteral("dark techno, 128 bpm")}}}}));
    // The request is not dumped on the output (it carries the user's words).
    EXPECT_TRUE(diagnostics.lines().isEmpty()) << diagnostics.lines().join(u'\n').toStdString();
    // QJsonDocument's indented form breaks lines, so a body without a newline is the compact form.
    // A newline within a prompt would be escaped and not show up here.
    EXPECT_FALSE(creation[0].body.contains('\n'));
}

TEST_F(ReplicateAPIServiceTest, NegativePromptIsSentOnlyWhenNotEmpty) {
    const QString audio = fake.serveFile(QStringLiteral("out.wav"), "x");
    serveRun("\"" + audio.toUtf8() + "\"");
    auto service = client();
    // An empty text has to act like std::nullopt: the first request must have "prompt" as its sole
    // input key, without an empty "negative_prompt".
    service.generateAudio(QStringLiteral("a"), QString());
    service.generateAudio(QStringLiteral("b"), QStringLiteral("no vocals"));
    const auto creation = fake.server().requestsTo(fake.api(QStringLiteral("/predictions")));
    ASSERT_EQ(creation.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(creation[0].body)[u"input"].toObject().keys(),
              QStringList{QStringLiteral("prompt")});
    EXPECT_EQ(QJsonDocument::fromJson(creation[1].body)[u"input"][u"negative_prompt"].toString(),
              QStringLiteral("no vocals"));
    // Each generation looks the version up again and downloads into a fresh file.
    EXPECT_EQ(fake.server().count(fake.api(QStringLiteral("/models/google/lyria-2"))), 2);
}

TEST_F(ReplicateAPIServiceTest, AcceptedAndRejectedOutputShapes) {
    const QByteArray audio =
        "\"" + fake.serveFile(QStringLiteral("o.wav"), "audio").toUtf8() + "\"";
    // Pairs an output with the expected failure, where an empty text means success. A text or a
    // list that starts with a text is accepted, and what follows the first element is ignored,
    // even the number 42. With 42 in front, the list is refused although a good URL follows.
    const QList<std::pair<QByteArray, QString>> cases = {
        {audio, QString()},
        {"[" + audio + ",\"http://127.0.0.1:1/other\"]", QString()},
        {"[" + audio + ",42]", QString()},
        {"null", QStringLiteral("Invalid response from API")},
        {"{\"url\":" + audio + "}", QStringLiteral("Invalid response from API")},
        {"[]", QStringLiteral("Invalid response from API")},
        {"[42," + audio + "]", QStringLiteral("Invalid response from API")},
        {"\"not a url at all\"", QStringLiteral("Invalid response from API")},
    };
    for (const auto& [output, expected] : cases) {
        // Scripts the routes again on the same fake, so each round replaces the answers of the one
        // before.
        serveRun(output);
        EXPECT_EQ(failureOf(client()),
                  expected.isEmpty() ? QStringLiteral("<no failure>") : expected)
            << output.constData();
    }
}

// One way for a run to go wrong: an answer for each stage up to the status, and the text the user
// should see. Stages after the failing one hold ordinary answers that the run should not come to
// depend on.
struct FailureRow {
    const char* name;
    LoopbackServer::Handler model;
    test::ScriptedReply creation;
    test::ScriptedReply status;
    // Empty when the wording is left open and any description will do, as for the dropped
    // connection.
    QString expected;
};

TEST_F(ReplicateAPIServiceTest, EveryFailureRowGivesItsText) {
    const auto modelReply = [](int status, QByteArray body) {
        // Captures by copy, because the handler runs long after this call has returned and its
        // parameters are gone.
        return [=](const test::RecordedRequest&) { return LoopbackServer::json(status, body); };
    };
    const auto goodModel = modelReply(200, R"({"latest_version":{"id":"v1"}})");
    const test::ScriptedReply goodCreation = LoopbackServer::json(201, R"({"id":"p1"})");
    const test::ScriptedReply processing = LoopbackServer::json(200, R"({"status":"processing"})");

    // The rows follow the order of the run. "versions used" shows its point indirectly: had the
    // look-up ignored "versions", the text would be "Could not determine model version"; getting
    // "Invalid response from API" from the creation without an id shows that v9 was taken. In
    // "creation not utf-8" the body cannot be decoded, so "Unknown error" takes its place after
    // the status code.
    const QList<FailureRow> rows = {
        {"lookup refused", modelReply(401, R"({"detail":"Invalid token."})"), goodCreation,
         processing,
         QStringLiteral("Failed to get model version: The sound service refused the API key "
                        "(HTTP 401): Invalid token.")},
        {"lookup not json", modelReply(200, "<html>"), goodCreation, processing,
         QStringLiteral("The sound service's answer could not be read (illegal value at byte 1)")},
        {"lookup not an object", modelReply(200, "[1,2]"), goodCreation, processing,
         QStringLiteral("Invalid response from API")},
        {"lookup null latest, versions used",
         modelReply(200, R"({"latest_version":null,"versions":[{"id":"v9"}]})"),
         LoopbackServer::json(201, R"({"nothing":1})"), processing,
         QStringLiteral("Invalid response from API")},
        {"lookup empty versions", modelReply(200, R"({"latest_version":null,"versions":[]})"),
         goodCreation, processing,
         QStringLiteral(
             "Could not determine model version. Please check your API key and model name.")},
        {"lookup id not text", modelReply(200, R"({"latest_version":{"id":5}})"), goodCreation,
         processing,
         QStringLiteral(
             "Could not determine model version. Please check your API key and model name.")},
        {"creation detail wins over error", goodModel,
         LoopbackServer::json(422, R"({"detail":"Prompt too long","error":"other"})"), processing,
         QStringLiteral("Prompt too long")},
        {"creation error", goodModel, LoopbackServer::json(400, R"({"error":"Bad input"})"),
         processing, QStringLiteral("Bad input")},
        {"creation not json",
         goodModel,
         {500, "Internal Server Error", "text/plain"},
         processing,
         QStringLiteral("HTTP 500: Internal Server Error")},
        {"creation not utf-8",
         goodModel,
         {502, "\xff\xfe", "text/plain"},
         processing,
         QStringLiteral("HTTP 502: Unknown error")},
        {"creation without id", goodModel, LoopbackServer::json(201, R"({"id":7})"), processing,
         QStringLiteral("Invalid response from API")},
        {"status refused", goodModel, goodCreation, LoopbackServer::json(502, "Bad gateway"),
         QStringLiteral("Failed to check prediction status: the sound service cannot be reached "
                        "(HTTP 502)")},
        {"status not an object", goodModel, goodCreation, LoopbackServer::json(200, "[]"),
         QStringLiteral("Invalid response from API")},
        {"status without status", goodModel, goodCreation,
         LoopbackServer::json(200, R"({"id":"p1"})"), QStringLiteral("Invalid response from API")},
        {"status not text", goodModel, goodCreation, LoopbackServer::json(200, R"({"status":1})"),
         QStringLiteral("Invalid response from API")},
        {"failed with error", goodModel, goodCreation,
         LoopbackServer::json(200, R"({"status":"failed","error":"NSFW content"})"),
         QStringLiteral("Generation failed: NSFW content")},
        {"failed without error", goodModel, goodCreation,
         LoopbackServer::json(200, R"({"status":"failed","error":null})"),
         QStringLiteral("Generation failed: Unknown error")},
        {"status transport failure", goodModel, goodCreation, {.dropConnection = true}, QString()},
    };
    for (const auto& row : rows) {
        auto& server = fake.server();
        // All routes are set anew for each row, as the fake is shared by the rows and would
        // otherwise still give the previous row's answers.
        server.handle("GET", fake.api(QStringLiteral("/models/google/lyria-2")), row.model);
        server.reply("POST", fake.api(QStringLiteral("/predictions")), row.creation);
        server.reply("GET", fake.api(QStringLiteral("/predictions/p1")), row.status);
        // The list a failed creation is looked up in holds nothing.
        server.reply("GET", fake.api(QStringLiteral("/predictions")),
                     LoopbackServer::json(200, R"({"results":[],"next":null})"));
        // Three attempts are enough here. A row that wrongly got as far as polling "processing"
        // would end soon with the time-out text and fail the comparison.
        const QString description = failureOf(client(3));
        // Rows without a fixed text still have to fail, and with a description that is not empty.
        if (row.expected.isEmpty())
            EXPECT_FALSE(description.isEmpty() || description == u"<no failure>") << row.name;
        else
            EXPECT_EQ(description.toStdString(), row.expected.toStdString()) << row.name;
    }
}

TEST_F(ReplicateAPIServiceTest, TimesOutAfterTheAttemptLimit) {
    serveRun("null");
    // Must come after serveRun, whose statuses it replaces. "Succeeded" with a capital is not the
    // final status, so the client goes on polling.
    fake.serveStatuses(QStringLiteral("p1"), {R"({"status":"Succeeded"})"}); // compared exactly
    EXPECT_EQ(
        failureOf(client()),
        QStringLiteral("Request timed out. The audio generation is taking longer than expected."));
    // The attempt limit counts the status requests themselves, the first one included.
    EXPECT_EQ(fake.server().count(fake.api(QStringLiteral("/predictions/p1"))), 120);
}

TEST_F(ReplicateAPIServiceTest, ADownloadErrorPageFailsAndStoresNothing) {
    // The 404 answer has a body that could be stored as if it were sound, so the status has to be
    // judged before anything is kept.
    serveRun("\"" + fake.serveFile(QStringLiteral("gone.wav"), "<html>gone</html>", 404).toUtf8() +
             "\"");
    const QDir downloads(platform::processDownloadFolder());
    // Other tests of this process download into the same folder. The listing is therefore compared
    // with an earlier one and not expected to be empty.
    const auto before = downloads.entryList(QDir::Files);
    EXPECT_EQ(failureOf(client()).toStdString(),
              "Failed to download the generated sound: the sound service does not know it (HTTP "
              "404)");
    EXPECT_EQ(downloads.entryList(QDir::Files), before);
}

TEST(DownloadFolderTest, IsPrivateToTheUserAndRefusesAFolderOpenToOthers) {
    const QString folder = platform::downloadFolder();
    // The user id in the name keeps the folders of two users of one machine apart.
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("Quorvel-%1").arg(::getuid()));
    // Masks out the owner's bits. What remains, reading and writing by group and others, must be
    // none.
    EXPECT_EQ(QFile::permissions(folder) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // A folder that others can write to (made by someone else, say) is not used.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther);
    EXPECT_THROW(platform::downloadFolder(), platform::FileError);
    // Puts the folder back to owner-only access. Without this, later tests in the same process
    // that download would be refused the folder as well.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The refusal is not remembered: the permissions are looked at again on each call.
    EXPECT_EQ(platform::downloadFolder(), folder);
}

TEST_F(ReplicateAPIServiceTest, OfficialModelsArePredictedThroughTheModelRoute) {
    const QString audio = fake.serveFile(QStringLiteral("out.wav"), "x");
    // An official model needs no version: "latest_version" is null here, and the run must still go
    // on instead of failing with "Could not determine model version".
    fake.server().reply("GET", fake.api(QStringLiteral("/models/google/lyria-2")),
                        LoopbackServer::json(200, R"({"is_official":true,"latest_version":null})"));
    fake.server().reply("POST", fake.api(QStringLiteral("/models/google/lyria-2/predictions")),
                        LoopbackServer::json(201, R"({"id":"p1"})"));
    fake.serveStatuses(QStringLiteral("p1"),
                       {R"({"status":"succeeded","output":")" + audio.toUtf8() + "\"}"});
    EXPECT_EQ(failureOf(client()), QStringLiteral("<no failure>"));
    const auto creation =
        fake.server().requestsTo(fake.api(QStringLiteral("/models/google/lyria-2/predictions")));
    ASSERT_EQ(creation.size(), 1);
    // The model is already named in the path, so the body holds the input alone, without a
    // "version".
    EXPECT_EQ(QJsonDocument::fromJson(creation[0].body).object().keys(),
              QStringList{QStringLiteral("input")});
    EXPECT_EQ(fake.server().count(fake.api(QStringLiteral("/predictions"))), 0);
}

TEST_F(ReplicateAPIServiceTest, AStopRequestEndsThePollPauseAtOnce) {
    serveRun("null");
    fake.serveStatuses(QStringLiteral("p1"), {R"({"status":"processing"})"});
    // With a pause of one hour the test can finish in reasonable time only if the stop request
    // interrupts the pause itself.
    ReplicateAPIService slow(nullptr, std::chrono::hours(1), 120);
    std::stop_source stop;
    // Waits for the first status request before stopping, so the stop comes once polling has begun
    // and not during the look-up or the creation.
    std::thread stopper([&] {
        while (fake.server().count(fake.api(QStringLiteral("/predictions/p1"))) == 0)
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    EXPECT_THROW(slow.generateAudio(QStringLiteral("x"), std::nullopt, stop.get_token()),
                 platform::Cancelled);
    // EXPECT_THROW also catches exceptions of a wrong type, so this line is reached either way. A
    // std::thread destroyed while still joinable would end the whole program.
    stopper.join();
}

TEST(ReplicateKeyResolutionTest, AnEmptyEnvironmentKeyWinsAndSendsNothing) {
    test::ScopedResources resources;
    // The plist offers a key on purpose: a variable that is set but empty must still win over it.
    resources.writeConfig({{QStringLiteral("REPLICATE_API_KEY"), QStringLiteral("from-plist")}});
    test::ReplicateFake fake("");
    test::CapturedDiagnostics diagnostics;
    ReplicateAPIService service;
    EXPECT_EQ(service.apiKey(), QString());
    // No warning here, unlike in the next test, where the key is found in neither place.
    EXPECT_TRUE(diagnostics.lines().isEmpty());
    try {
        service.generateAudio(QStringLiteral("x"), std::nullopt);
        // Reached only if the generation did not throw, which would otherwise let the test pass
        // without a check.
        ADD_FAILURE();
    } catch (const ReplicateError& error) {
        EXPECT_EQ(error.kind(), ReplicateError::missingAPIKey);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Replicate API key is missing. Please set REPLICATE_API_KEY in "
                                 "environment or Config.plist"));
    }
    // The missing key is noticed before the model look-up, so not even that request goes out.
    EXPECT_TRUE(fake.server().requests().isEmpty());
}

TEST(ReplicateKeyResolutionTest, PlistThenWarning) {
    test::ScopedEnvironment environment;
    environment.unset("REPLICATE_API_KEY");
    test::ScopedResources resources;
    {
        // The block ends this capture before the config is written, so it covers just the service
        // built without a key.
        test::CapturedDiagnostics diagnostics;
        EXPECT_EQ(ReplicateAPIService().apiKey(), QString());
        EXPECT_EQ(diagnostics.lines(),
                  QStringList{QStringLiteral("Warning: REPLICATE_API_KEY not found. Please set it "
                                             "in environment or Config.plist")});
    }
    resources.writeConfig({{QStringLiteral("REPLICATE_API_KEY"), QStringLiteral("from-plist")}});
    // A service built after the config was written sees the new key, so an earlier empty result is
    // not kept for the process.
    EXPECT_EQ(ReplicateAPIService().apiKey(), QStringLiteral("from-plist"));
    // No ReplicateFake is alive in this test, so this is the address used by default. Nothing is
    // sent to it.
    EXPECT_EQ(ReplicateAPIService().baseURL(), QStringLiteral("https://api.replicate.com/v1"));
}

} // namespace

namespace {

// Status requests and downloads are repeated after a busy or broken answer; a creation never
// is; a poll whose status cannot be learned gives up without cancelling the prediction, which
// may have finished, and says that the run is to be kept.
TEST_F(ReplicateAPIServiceTest, RetriesSafeRequestsOnlyAndNeverCancelsWhatItCannotFollow) {
    // One script of status and download answers with the number of requests it should cause.
    // Answers are served in order and the last is repeated, which is how a single 502 becomes a
    // gateway that stays down.
    struct Case {
        const char* name;
        QList<test::ScriptedReply> statuses; // "done" stands for the succeeded answer
        QList<test::ScriptedReply> downloads;
        int statusRequests;
        int downloadRequests;
        bool succeeds;
    };
    const test::ScriptedReply busy{503, "busy", "text/plain"};
    // Asks for a wait of 0 seconds, so the repeat does not slow the test.
    const test::ScriptedReply throttled{429, "{}", "application/json", {{"Retry-After", "0"}}};
    const test::ScriptedReply cut{.dropConnection = true};
    // The real body needs the download URL, which is known only once the fake of the round exists.
    // The loop below swaps the marker for it.
    const test::ScriptedReply done{200, "done"};
    const test::ScriptedReply file{200, "audio", "audio/wav"};
    // The counts include the first try: busy, throttled and done make 3 status requests. The dead
    // gateway is asked 4 times, once and three repeats, and no download follows.
    const QList<Case> cases = {
        {"busy then throttled then done", {busy, throttled, done}, {file}, 3, 1, true},
        {"a cut connection", {cut, done}, {file}, 2, 1, true},
        {"a download busy twice", {done}, {busy, busy, file}, 1, 3, true},
        {"a gateway that stays down",
         {test::ScriptedReply{502, "bad", "text/plain"}},
         {file},
         4,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so that the counts below belong to this case alone. client()
        // is called while it is alive, and its requests are expected here and not at the fixture's
        // fake.
        test::ReplicateFake local;
        const QString audio = local.server().url(QStringLiteral("/files/out.wav"));
        const QString status = local.api(QStringLiteral("/predictions/p1"));
        const QString cancel = status + QStringLiteral("/cancel");
        local.serveModel(lyria, "v123");
        local.server().reply("POST", local.api(QStringLiteral("/predictions")),
                             LoopbackServer::json(201, R"({"id":"p1"})"));
        // Cancelling is given a good answer, so a cancel sent by mistake would go through
        // unnoticed by the client; the count at the end of the loop is what reveals it.
        local.server().reply("POST", cancel, LoopbackServer::json(200, "{}"));
        // A copy, as the cases are const and the marker is replaced in place.
        QList<test::ScriptedReply> statuses = c.statuses;
        for (test::ScriptedReply& reply : statuses) {
            if (reply.body == "done")
                reply.body = R"({"status":"succeeded","output":")" + audio.toUtf8() + "\"}";
        }
        local.server().replies("GET", status, statuses);
        local.server().replies("GET", QStringLiteral("/files/out.wav"), c.downloads);
        const QString failure = failureOf(client());
        EXPECT_EQ(failure == u"<no failure>", c.succeeds) << failure.toStdString();
        EXPECT_EQ(local.server().count(status), c.statusRequests);
        EXPECT_EQ(local.server().count(QStringLiteral("/files/out.wav")), c.downloadRequests);
        EXPECT_EQ(local.server().count(local.api(QStringLiteral("/predictions"))), 1);
        EXPECT_EQ(local.server().count(cancel), 0);
    }
}

TEST_F(ReplicateAPIServiceTest, AStoppedRunCancelsItsPrediction) {
    serveRun("\"x\"");
    // Replaces the statuses of serveRun by one that does not end, so the run can finish only
    // through the stop.
    fake.server().replies("GET", fake.api(QStringLiteral("/predictions/p1")),
                          {LoopbackServer::json(200, R"({"status":"processing"})")});
    fake.server().reply("POST", fake.api(QStringLiteral("/predictions/p1/cancel")),
                        LoopbackServer::json(200, "{}"));
    std::stop_source stop;
    // Once a status has been asked for, the prediction has been created and its id is known, so
    // there is something to cancel.
    std::thread stopper([&] {
        while (fake.server().count(fake.api(QStringLiteral("/predictions/p1"))) == 0)
            std::this_thread::sleep_for(1ms);
        stop.request_stop();
    });
    ReplicateAPIService service(nullptr, std::chrono::hours(1));
    EXPECT_THROW(service.generateAudio(QStringLiteral("x"), std::nullopt, stop.get_token()),
                 platform::Cancelled);
    stopper.join();
    // The cancel has to have reached the service by the time generateAudio throws; nothing here
    // waits for a later one.
    EXPECT_EQ(fake.server().count(fake.api(QStringLiteral("/predictions/p1/cancel"))), 1);
}

} // namespace

namespace {

// A creation is never sent twice once it may have reached the service: a lost or garbled
// answer, or any server error (a 503 that says when to come back too), is followed by a
// look-up of the prediction by its whole input, which is adopted when it is there; only a
// refusal (429) is waited out and sent again at once, and a busy 503 only once the list, given
// time, did not show the prediction. When the list cannot be read at the end, the creation is
// unconfirmed: the run keeps its journal entry for a later look-up.
TEST(ReplicateCreationTest, ALostAnswerIsLookedUpAndAdoptedNeverSentTwice) {
    // A script for the creation and for the list that is read after it, with the outcome expected
    // from both together.
    struct Case {
        const char* name;
        QList<test::ScriptedReply> creations;
        // The prediction the list holds: "ours" (same model and input), "other", or none.
        QByteArray listed;
        int posts;
        bool listAsked;
        // Otherwise the beginning of the expected text; the rest of the message is not compared.
        QString failure; // empty: the generation succeeds
        // Reads of the list answered with something unreadable before it answers.
        int unreadableLists = 0;
        // The run is left unconfirmed (its journal entry kept), not ended.
        bool unconfirmed = false;
    };
    const test::ScriptedReply created = LoopbackServer::json(201, R"({"id":"p1"})");
    const test::ScriptedReply cut{.dropConnection = true};
    // The JSON breaks off inside the id. The status 201 says the prediction was made, yet the
    // client cannot tell which one it is.
    const test::ScriptedReply garbled = LoopbackServer::json(201, R"({"id":"p1)");
    const test::ScriptedReply gateway{502, "<html>Bad Gateway</html>", "text/html"};
    const test::ScriptedReply gatewayTimeout{504, "<html>Gateway Timeout</html>", "text/html"};
    const test::ScriptedReply busy{
        503, "<html>Service Unavailable</html>", "text/html", {{"Retry-After", "0"}}};
    const test::ScriptedReply throttled{
        429, R"({"detail":"throttled"})", "application/json", {{"Retry-After", "0"}}};
    const QString unconfirmed = QStringLiteral("The service did not confirm that it started");
    // When the list shows no match, the outcome depends on the creation's answer. A 502 or 504 is
    // reported as that error, a 503 with "Retry-After" leads to a second POST, and a cut
    // connection leaves the run unconfirmed. When the list stays unreadable, the 502 and 503 runs
    // are unconfirmed too, and the 503 is not sent again, since the prediction may exist.
    const QList<Case> cases = {
        {"answer cut, found", {cut}, "ours", 1, true, {}},
        {"answer garbled, found", {garbled}, "ours", 1, true, {}},
        {"gateway error, found", {gateway}, "ours", 1, true, {}},
        {"throttled, then created", {throttled, created}, "", 2, false, {}},
        {"gateway error, not found",
         {gateway},
         "other",
         1,
         true,
         QStringLiteral("The sound service cannot be reached (HTTP 502)")},
        {"answer cut, not found", {cut}, "other", 1, true, unconfirmed, 0, true},
        {"503 with Retry-After, made", {busy}, "ours", 1, true, {}},
        {"503 with Retry-After, not made, sent again", {busy, created}, "other", 2, true, {}},
        {"504, made", {gatewayTimeout}, "ours", 1, true, {}},
        {"504, not made",
         {gatewayTimeout},
         "other",
         1,
         true,
         QStringLiteral("The sound service cannot be reached (HTTP 504)")},
        {"502, the look-up failing once, made", {gateway}, "ours", 1, true, {}, 1},
        {"502, the look-up failing once, not made",
         {gateway},
         "other",
         1,
         true,
         QStringLiteral("The sound service cannot be reached (HTTP 502)"),
         1},
        {"502, the look-up always failing", {gateway}, "ours", 1, true, unconfirmed, 99, true},
        {"503 with Retry-After, the look-up always failing",
         {busy},
         "ours",
         1,
         true,
         unconfirmed,
         99,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReplicateFake fake;
        test::ScopedEnvironment pace;
        // Shortens the pause between repeats and has to be set before the service below is built
        // and used.
        pace.set("QUORVEL_RETRY_PAUSE_MS", "1");
        fake.serveModel(lyria, "v123");
        fake.server().replies("POST", fake.api(QStringLiteral("/predictions")), c.creations);
        const QString output = fake.serveFile(QStringLiteral("out.wav"), "RIFF");
        fake.serveStatuses(QStringLiteral("p1"),
                           {R"({"status":"succeeded","output":")" + output.toUtf8() + "\"}"});
        // Filled by the intent callback before the creation is sent and read by the list handler,
        // which can so return exactly the input the client is looking for.
        std::optional<PredictionIntent> told;
        int lists = 0;
        // The list shares its path with the creation, and only the method tells the two apart.
        fake.server().handle(
            "GET", fake.api(QStringLiteral("/predictions")),
            [&](const test::RecordedRequest& request) {
                EXPECT_TRUE(request.query.contains(QStringLiteral("created_after")));
                // With 1 the first read is broken and the second is answered. With 99 every read
                // this test expects to see is broken. The status is 200, so the client has to
                // notice the cut JSON itself.
                if (++lists <= c.unreadableLists)
                    return LoopbackServer::json(200, R"({"results":[)");
                // Created "now", so that the prediction falls into the time span the client asks
                // for.
                QJsonObject item{{QStringLiteral("id"), QStringLiteral("p1")},
                                 {QStringLiteral("model"), lyria},
                                 {QStringLiteral("version"), QStringLiteral("v123")},
                                 {QStringLiteral("created_at"),
                                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                 {QStringLiteral("input"), told ? told->input : QJsonObject()}};
                // Overwrites just the input. Model, version and time still match, so a look-up
                // that compared only those would wrongly adopt this prediction.
                if (c.listed == "other")
                    item.insert(QStringLiteral("input"),
                                QJsonObject{{QStringLiteral("prompt"), QStringLiteral("another")}});
                // A null "next" marks the last page, so the look-up has no further page to follow.
                const QJsonObject page{{QStringLiteral("next"), QJsonValue::Null},
                                       {QStringLiteral("results"), QJsonArray{item}}};
                return LoopbackServer::json(200,
                                            QJsonDocument(page).toJson(QJsonDocument::Compact));
            });
        ReplicateAPIService service(nullptr, 1ms);
        QString failure;
        bool leftUnconfirmed = false;
        std::optional<QString> adopted;
        // The unconfirmed case has a handler of its own ahead of the general one, so the flag is
        // set for it alone while both keep the description.
        try {
            service.generateAudioReporting(
                QStringLiteral("dark techno, 128 bpm"), std::nullopt, {},
                [&](const CreatedPrediction& prediction) { adopted = prediction.id; }, std::nullopt,
                [&](const PredictionIntent& intent) { told = intent; });
        } catch (const PredictionUnconfirmed& thrown) {
            failure = thrown.description();
            leftUnconfirmed = true;
        } catch (const platform::Failure& thrown) {
            failure = thrown.description();
        }
        EXPECT_EQ(leftUnconfirmed, c.unconfirmed);
        // Every text starts with an empty one, so the prefix check alone would let an unexpected
        // failure pass in a row that should succeed. Comparing the emptiness of both closes that
        // gap.
        EXPECT_TRUE(failure.startsWith(c.failure) && (failure.isEmpty() == c.failure.isEmpty()))
            << failure.toStdString();
        QList<test::RecordedRequest> posts;
        int listings = 0;
        // Creations and list reads arrive at the same path, so they are sorted by method before
        // being counted.
        for (const auto& request :
             fake.server().requestsTo(fake.api(QStringLiteral("/predictions")))) {
            if (request.method == "POST")
                posts.append(request);
            else
                ++listings;
        }
        EXPECT_EQ(posts.size(), c.posts);
        EXPECT_EQ(listings > 0, c.listAsked);
        // The intent told before sending is exactly what was sent.
        ASSERT_TRUE(told.has_value());
        // Stops here if nothing was posted, because first() must not be called on an empty list.
        ASSERT_FALSE(posts.isEmpty());
        const QJsonObject sent = QJsonDocument::fromJson(posts.first().body).object();
        EXPECT_EQ(sent.value(u"input").toObject(), told->input);
        // The id is reported in each run that succeeds, whether it came from the creation's answer
        // or from the list, and in none that fails.
        EXPECT_EQ(adopted.has_value(), c.failure.isEmpty());
    }
}

} // namespace

namespace {

// "Retry-After" in whole seconds or as an HTTP date in any of its three forms, at most a
// minute; a value that does not read asks for nothing.
TEST(RetryAfterTest, SecondsAndHttpDatesAreReadAndCapped) {
    // A fixed time 30 seconds before the 08:49:37 in the dates below.
    const QDateTime now(QDate(1994, 11, 6), QTime(8, 49, 7), Qt::UTC);
    struct Case {
        QByteArray value;
        std::optional<qint64> seconds;
    };
    // 3600 is cut to 60, and so is the date 09:49:37, which lies 3630 seconds ahead. A date
    // already past, 08:00:00, gives 0: go on at once. A number too large for 64 bits is not cut to
    // 60 but counts as unreadable, as does a negative one.
    const QList<Case> cases = {
        {"2", 2},
        {" 0 ", 0},
        {"3600", 60},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 30},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 30},
        {"Sun Nov  6 08:49:37 1994", 30},
        {"Sun, 06 Nov 1994 09:49:37 GMT", 60},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        platform::HttpResponse response;
        response.status = 503;
        response.headers.append({"Retry-After", c.value});
        // The current time is handed in, so the date rows give the same result whenever the test
        // runs.
        const auto wait = ReplicateExchange::askedWait(response, now);
        // Has to be an ASSERT: the comparison below reads *c.seconds, which is valid only if both
        // sides hold a value.
        ASSERT_EQ(wait.has_value(), c.seconds.has_value());
        if (wait) {
            // The wait is in milliseconds and the table in seconds, so 30 is compared as 30000.
            EXPECT_EQ(wait->count(), *c.seconds * 1000);
        }
    }
}

} // namespace
