// The fake prediction service over real HTTP: its wire shapes, the prediction life cycle,
// uploads and separation, and its state in the data folder.
#include "FakeServiceHost.h"
#include "fakes/AudioCodec.h"
#include "fakes/Synthesizer.h"
#include "platform/CurlHttpClient.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::fakes;
using test::FakeServiceHost;

namespace {

// Relative to the API base, so it goes through host.api() before it is requested. Creations here
// name their model in the path and send just an input; those to /predictions name it by the
// version in the body.
const QString lyriaPredictions = QStringLiteral("/models/google/lyria-2/predictions");

// The default seed of 1 is part of the expected result: the generation test renders the same
// prompt with seed 1 itself and compares the samples.
QJsonObject lyriaInput(const QString& prompt, int seed = 1) {
    return {{QStringLiteral("input"),
             QJsonObject{{QStringLiteral("prompt"), prompt}, {QStringLiteral("seed"), seed}}}};
}

// Sent without the key, so each download also checks that outputs are served to a client that has
// none. ASSERT macros cannot be used in a function that returns a value, so after a wrong status
// the caller still gets the body, which is then the error answer.
QByteArray download(FakeServiceHost& host, const QString& url) {
    const auto response = host.send("GET", url, {}, {}, false);
    EXPECT_EQ(response.status, 200) << url.toStdString();
    return response.body;
}

// Asks the server for the version id, so the tests hold no copy of it. A missing step in the JSON
// yields an empty object or string, so a changed answer shows up as an empty id and not as a
// crash.
QString demucsVersion(FakeServiceHost& host) {
    return host.getJson(host.api(QStringLiteral("/models/ryan5453/demucs")))
        .value(u"latest_version")
        .toObject()
        .value(u"id")
        .toString();
}

// A complete, valid separation input that the refusal cases spoil one field at a time. `audio` is
// the address of an uploaded file, not its bytes, and `shifts` must stay an integer: 1.5 is
// refused.
QJsonObject separationRequest(const QString& version, const QString& audio) {
    return {{QStringLiteral("version"), version},
            {QStringLiteral("input"),
             QJsonObject{{QStringLiteral("audio"), audio},
                         {QStringLiteral("model"), QStringLiteral("htdemucs")},
                         {QStringLiteral("output_format"), QStringLiteral("wav")},
                         {QStringLiteral("split"), true},
                         {QStringLiteral("shifts"), 1},
                         {QStringLiteral("overlap"), 0.25},
                         {QStringLiteral("clip_mode"), QStringLiteral("rescale")}}}};
}

TEST(FakeReplicateServerTest, EveryApiRouteRequiresTheKeyAndOutputsDoNot) {
    FakeServiceHost host;
    const QByteArray key = FakeReplicateServer::defaultApiKey().toUtf8();
    struct Case {
        QByteArray authorization;
        int status;
    };
    // The right key passes under the schemes Token and Bearer alone; under Basic, or with no
    // scheme before it, it is refused just like a wrong one.
    for (const Case& c : {Case{{}, 401}, Case{"Token wrong", 401}, Case{"Token " + key, 200},
                          Case{"Bearer " + key, 200}, Case{"Basic " + key, 401}, Case{key, 401}}) {
        SCOPED_TRACE(c.authorization.toStdString());
        // Built by hand because host.send() can add just the correct "Token <key>" header, while
        // these cases need other schemes and values.
        platform::HttpRequest request;
        request.url = QUrl(host.api(QStringLiteral("/models/google/lyria-2")));
        // An empty value stands for no header at all, which is a different request from one with
        // an empty Authorization header.
        if (!c.authorization.isEmpty())
            request.headers.append({"Authorization", c.authorization});
        const auto response = platform::CurlHttpClient::shared()->send(request);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Type"), QByteArray("application/json"));
        if (c.status == 401) {
            // Compared byte for byte, so spacing and the final full stop of the message count too.
            EXPECT_EQ(response.body, QByteArray(R"({"detail":"Invalid token."})"));
        }
    }
    // No prediction has been made on this host, yet the answer is 401 and not 404: the key is
    // checked before the id is looked up.
    EXPECT_EQ(host.send("GET", host.api(QStringLiteral("/predictions/abc")), {}, {}, false).status,
              401);
    // "{}" is neither a multipart upload nor a usable creation, so a 401 here shows that the key
    // is checked before the body is judged.
    for (const QString& path : {QStringLiteral("/files"), QStringLiteral("/predictions")}) {
        EXPECT_EQ(host.send("POST", host.api(path), "{}", "application/json", false).status, 401)
            << path.toStdString();
    }
}

TEST(FakeReplicateServerTest, ModelAnswersHaveTheServiceShape) {
    FakeServiceHost host;
    int status = 0;
    const QJsonObject lyria =
        host.getJson(host.api(QStringLiteral("/models/google/lyria-2")), &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(lyria.value(u"owner").toString(), u"google");
    EXPECT_EQ(lyria.value(u"name").toString(), u"lyria-2");
    // Compared as a JSON value, so a missing field or the text "true" fails, which a conversion to
    // bool could hide.
    EXPECT_EQ(lyria.value(u"is_official"), QJsonValue(true));
    const QJsonObject version = lyria.value(u"latest_version").toObject();
    // The anchors make this the whole id: exactly 64 lower-case hex digits. LoopRunTest expects
    // the same length for the separation version it finds recorded.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(version.value(u"id").toString())
                    .hasMatch());
    EXPECT_TRUE(version.value(u"created_at").isString());
    // Each missing level gives an empty object, so a gap anywhere in this chain ends as a failed
    // comparison of `required` below.
    const QJsonObject input = version.value(u"openapi_schema")
                                  .toObject()
                                  .value(u"components")
                                  .toObject()
                                  .value(u"schemas")
                                  .toObject()
                                  .value(u"Input")
                                  .toObject();
    // The prompt is the sole required input, so a creation without a seed must not be refused for
    // lacking one.
    EXPECT_EQ(input.value(u"required").toArray(), QJsonArray{QStringLiteral("prompt")});

    const QJsonObject demucs = host.getJson(host.api(QStringLiteral("/models/ryan5453/demucs")));
    EXPECT_EQ(demucs.value(u"is_official"), QJsonValue(false));
    // Creations through /predictions choose their model by version id alone, so two models must
    // not share one.
    EXPECT_NE(demucs.value(u"latest_version").toObject().value(u"id"), version.value(u"id"));

    const QJsonObject missing =
        host.getJson(host.api(QStringLiteral("/models/google/lyria-9")), &status);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(missing.value(u"detail").toString(), u"Not found.");
    // A 404 body has nothing beside `detail`; the `title` and `status` fields belong to the 422
    // answers.
    EXPECT_EQ(missing.size(), 1);
}

TEST(FakeReplicateServerTest, AGenerationMovesThroughItsStatesAndServesA30SecondWav) {
    FakeReplicateServer::Options options;
    // These options count polls, not seconds, so the sequence of states below is the same on a
    // slow machine.
    options.startingPolls = 1;
    options.processingPolls = 2;
    FakeServiceHost host(options);

    int status = 0;
    const QJsonObject created =
        host.postJson(host.api(lyriaPredictions),
                      lyriaInput(QStringLiteral("dark techno, F#m, 128 bpm")), &status);
    EXPECT_EQ(status, 201);
    const QString id = created.value(u"id").toString();
    EXPECT_EQ(id.size(), 26);
    EXPECT_EQ(created.value(u"status").toString(), u"starting");
    EXPECT_EQ(created.value(u"model").toString(), u"google/lyria-2");
    // isNull() is false for a field that is absent, so both checks demand that the key is present
    // with an explicit null.
    EXPECT_TRUE(created.value(u"output").isNull());
    EXPECT_TRUE(created.value(u"error").isNull());
    // The address in the answer must carry this host's own base, since a client follows it as it
    // stands to poll.
    EXPECT_EQ(created.value(u"urls").toObject().value(u"get").toString(),
              host.api(QStringLiteral("/predictions/") + id));
    // Presence alone is checked here; nothing is said about the values these fields have at
    // creation.
    for (const char* key : {"version", "input", "logs", "created_at", "started_at", "completed_at"})
        EXPECT_TRUE(created.contains(QString::fromLatin1(key))) << key;

    QStringList statuses;
    QJsonObject answer;
    // Five polls cover one starting, two processing, the first succeeded and one more, which shows
    // that the final state stays. `answer` keeps the last poll for the checks after the loop.
    for (int poll = 0; poll < 5; ++poll) {
        answer = host.getJson(host.api(QStringLiteral("/predictions/") + id));
        statuses << answer.value(u"status").toString();
    }
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("starting"), QStringLiteral("processing"),
                                     QStringLiteral("processing"), QStringLiteral("succeeded"),
                                     QStringLiteral("succeeded")}));
    EXPECT_TRUE(answer.value(u"completed_at").isString());
    EXPECT_TRUE(answer.value(u"logs").toString().contains(u"synthesised"));
    EXPECT_TRUE(answer.value(u"logs").toString().contains(u"Tempo: 128 bpm (from the prompt)"));
    EXPECT_TRUE(answer.value(u"logs").toString().contains(u"Key: F#m (from the prompt)"));

    const QString output = answer.value(u"output").toString();
    // Fatal, because the download and decoding below make no sense without an output address on
    // this host.
    ASSERT_TRUE(output.startsWith(host.root() + QStringLiteral("/outputs/")));
    const AudioData audio = AudioCodec::decode(download(host, output));
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
    // Frames count per channel: 30 seconds at 48000 give 1,440,000 frames, whatever the number of
    // channels.
    EXPECT_EQ(audio.frames(), std::size_t(30 * 48000));
    // The same prompt and seed, synthesised here, is the same song.
    EXPECT_TRUE(
        audio.samples ==
        Synthesizer::render(SongPlan::fromPrompt(QStringLiteral("dark techno, F#m, 128 bpm"), 1))
            .mix.samples);
}

TEST(FakeReplicateServerTest, CreationRefusesBadRequestsWithTheServiceErrorBodies) {
    FakeServiceHost host;
    // The two spoiled separation requests need a version that exists; otherwise they would end at
    // the unknown version error and never reach the check of their inputs.
    const QString demucs = demucsVersion(host);
    struct Case {
        const char* name;
        QString path;
        QJsonObject body;
        int status;
        QString detail;
    };
    // The details are compared in full, including the leading "- " and the line break that ends
    // each input error. An empty detail leaves the text unchecked.
    const QList<Case> cases{
        {"no prompt", lyriaPredictions, QJsonObject{{QStringLiteral("input"), QJsonObject()}}, 422,
         QStringLiteral("- input: prompt is required\n")},
        {"seed as text", lyriaPredictions,
         QJsonObject{
             {QStringLiteral("input"), QJsonObject{{QStringLiteral("prompt"), QStringLiteral("x")},
                                                   {QStringLiteral("seed"), QStringLiteral("1")}}}},
         422, QStringLiteral("- input.seed: Invalid type. Expected: integer, given: string\n")},
        {"unknown version", QStringLiteral("/predictions"),
         QJsonObject{{QStringLiteral("version"), QStringLiteral("abc")},
                     {QStringLiteral("input"), QJsonObject()}},
         422,
         QStringLiteral("The specified version does not exist (or perhaps you don't have "
                        "permission to use it?)")},
        {"shifts as a number", QStringLiteral("/predictions"),
         [&] {
             // value() returns a copy of the nested object, so the changed input has to be
             // inserted into the body again to have an effect.
             QJsonObject body = separationRequest(demucs, QStringLiteral("http://x/v1/files/a"));
             QJsonObject input = body.value(u"input").toObject();
             input.insert(QStringLiteral("shifts"), 1.5);
             body.insert(QStringLiteral("input"), input);
             return body;
         }(),
         422, QStringLiteral("- input.shifts: Invalid type. Expected: integer, given: number\n")},
        {"clip mode not offered", QStringLiteral("/predictions"),
         [&] {
             QJsonObject body = separationRequest(demucs, QStringLiteral("http://x/v1/files/a"));
             QJsonObject input = body.value(u"input").toObject();
             // Right type but outside the offered choices, so this reaches a different check from
             // the type errors; its message lists the choices in order.
             input.insert(QStringLiteral("clip_mode"), QStringLiteral("loud"));
             body.insert(QStringLiteral("input"), input);
             return body;
         }(),
         422,
         QStringLiteral("- input.clip_mode: input.clip_mode must be one of the following: "
                        "\"rescale\", \"clamp\", \"none\"\n")},
        {"unofficial model by name",
         QStringLiteral("/models/ryan5453/demucs/predictions"),
         QJsonObject{{QStringLiteral("input"), QJsonObject()}},
         422,
         {}},
        {"unknown model", QStringLiteral("/models/google/lyria-9/predictions"),
         QJsonObject{{QStringLiteral("input"), QJsonObject()}}, 404, QStringLiteral("Not found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        const QJsonObject answer = host.postJson(host.api(c.path), c.body, &status);
        EXPECT_EQ(status, c.status);
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(answer.value(u"detail").toString(), c.detail);
        }
        // Validation errors repeat their status as a number inside the body; the 404 case is left
        // out because its body has no such fields.
        if (status == 422) {
            EXPECT_TRUE(answer.value(u"title").isString());
            EXPECT_EQ(answer.value(u"status"), QJsonValue(422));
        }
    }
    // Goes through send() because postJson() can only produce complete JSON. Text that does not
    // parse is a 400, while JSON that parses but has bad inputs is a 422.
    const auto notJson =
        host.send("POST", host.api(lyriaPredictions), "{\"input\":", "application/json");
    EXPECT_EQ(notJson.status, 400);
}

TEST(FakeReplicateServerTest, FailingPredictionsAndCancellation) {
    FakeReplicateServer::Options options;
    // With one half failing, the first creation is expected to fail and the second to succeed, so
    // the order of the creations in this test matters.
    options.failingFraction = 0.5;
    // Keeps the third prediction unfinished until it is cancelled, as nothing polls it in between.
    options.processingPolls = 3;
    FakeServiceHost host(options);

    const QJsonObject first =
        host.waitFor(host.postJson(host.api(lyriaPredictions), lyriaInput(QStringLiteral("a")))
                         .value(u"id")
                         .toString());
    EXPECT_EQ(first.value(u"status").toString(), u"failed");
    // The host takes its options by value, so this copy still holds the message the server was
    // given.
    EXPECT_EQ(first.value(u"error").toString(), options.failureMessage);
    EXPECT_TRUE(first.value(u"output").isNull());
    const QJsonObject second =
        host.waitFor(host.postJson(host.api(lyriaPredictions), lyriaInput(QStringLiteral("b")))
                         .value(u"id")
                         .toString());
    EXPECT_EQ(second.value(u"status").toString(), u"succeeded");

    const QString third = host.postJson(host.api(lyriaPredictions), lyriaInput(QStringLiteral("c")))
                              .value(u"id")
                              .toString();
    int status = 0;
    const QJsonObject canceled = host.postJson(
        host.api(QStringLiteral("/predictions/") + third + QStringLiteral("/cancel")), {}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(canceled.value(u"status").toString(), u"canceled");
    // Asked again after the cancellation, the prediction must still be canceled and not resume its
    // way to succeeded.
    EXPECT_EQ(
        host.getJson(host.api(QStringLiteral("/predictions/") + third)).value(u"status").toString(),
        u"canceled");

    // A well-formed id that was never made and an id with encoded slashes, which would climb out
    // of a folder if decoded into a path, get the same 404.
    for (const QString& missing : {QStringLiteral("/predictions/aaaaaaaaaaaaaaaaaaaaaaaaaa"),
                                   QStringLiteral("/predictions/..%2F..%2Fetc"),
                                   QStringLiteral("/files/aaaaaaaaaaaaaaaaaaaaaaaaaa")}) {
        host.getJson(host.api(missing), &status);
        EXPECT_EQ(status, 404) << missing.toStdString();
    }
    // The same climb below the outputs of a prediction that does exist. No key is sent, as outputs
    // need none, so the 404 cannot come from the key check.
    EXPECT_EQ(host.send("GET",
                        host.root() + QStringLiteral("/outputs/") + third +
                            QStringLiteral("/..%2F..%2Fpredictions.wav"),
                        {}, {}, false)
                  .status,
              404);
}

// With a service time and a concurrency limit, a prediction is processing for that long, and a
// creation beyond the limit is throttled as the service does it: 429, "Retry-After" in
// seconds, a problem body; nothing is made for it.
TEST(FakeReplicateServerTest, ServiceTimeAndAConcurrencyLimitThrottleCreations) {
    FakeReplicateServer::Options options;
    options.generateSeconds = 1.5;
    options.maxConcurrent = 1;
    FakeServiceHost host(options);
    const QString first = host.postJson(host.api(lyriaPredictions), lyriaInput(QStringLiteral("a")))
                              .value(u"id")
                              .toString();
    // Fatal, since the polls below would ask for a prediction with an empty id.
    ASSERT_FALSE(first.isEmpty());
    // send() is used because the Retry-After header is needed, and postJson() hands back just the
    // body and the status.
    const auto refused =
        host.send("POST", host.api(lyriaPredictions),
                  QJsonDocument(lyriaInput(QStringLiteral("b"))).toJson(QJsonDocument::Compact),
                  "application/json");
    EXPECT_EQ(refused.status, 429);
    const int retryAfter = refused.header("Retry-After").toInt();
    // At most 1.5 seconds are left, so in whole seconds the answer is 1 or 2, depending on the
    // time already gone. A missing header reads as 0 and fails here.
    EXPECT_GE(retryAfter, 1);
    EXPECT_LE(retryAfter, 2);
    const QJsonObject problem = QJsonDocument::fromJson(refused.body).object();
    EXPECT_EQ(problem.value(u"status").toInt(), 429);
    EXPECT_EQ(problem.value(u"title").toString(), u"Request was throttled");
    EXPECT_EQ(host.replicate().throttled(), 1);
    EXPECT_EQ(host.replicate().predictions().size(), 1);
    // Processing until its service time is over, however often it is asked.
    EXPECT_EQ(
        host.getJson(host.api(QStringLiteral("/predictions/") + first)).value(u"status").toString(),
        u"processing");
    // Polling twice shows that the state follows the clock and not a count of polls. Both polls
    // must arrive within 1.5 seconds of the creation for this to hold.
    EXPECT_EQ(
        host.getJson(host.api(QStringLiteral("/predictions/") + first)).value(u"status").toString(),
        u"processing");
    EXPECT_EQ(host.waitFor(first).value(u"status").toString(), u"succeeded");
    int status = 0;
    // The first prediction has ended, so its place under the limit of one is free and the creation
    // is accepted.
    host.postJson(host.api(lyriaPredictions), lyriaInput(QStringLiteral("c")), &status);
    EXPECT_EQ(status, 201);
}

TEST(FakeReplicateServerTest, AnUploadAnswersWithItsFileObject) {
    FakeServiceHost host;
    // The length is given because the data holds a zero byte, at which a plain C string would end
    // after 4 bytes. The line break and the 0xff byte check that the multipart form carries binary
    // data unchanged.
    const QByteArray bytes("RIFF\0\r\n\xff bytes", 14);
    int status = 0;
    const QJsonObject file = host.upload(bytes, &status);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(file.value(u"name").toString(), u"audio.wav");
    EXPECT_EQ(file.value(u"content_type").toString(), u"audio/wav");
    EXPECT_EQ(file.value(u"size"), QJsonValue(14));
    EXPECT_EQ(
        file.value(u"checksums").toObject().value(u"sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(file.value(u"created_at").isString());
    EXPECT_TRUE(file.value(u"expires_at").isString());
    // The address is found under `urls.get` alone, so code that reads a top-level `url` gets
    // nothing.
    EXPECT_FALSE(file.contains(u"url"));
    const QString get = file.value(u"urls").toObject().value(u"get").toString();
    EXPECT_EQ(get, host.api(QStringLiteral("/files/") + file.value(u"id").toString()));
    // Fetching that address returns the file object as JSON, not the uploaded bytes.
    EXPECT_EQ(host.getJson(get).value(u"size"), QJsonValue(14));

    host.send("POST", host.api(QStringLiteral("/files")), "plain", "text/plain");
    // An upload has to be a multipart form; a bare text body is refused with 400.
    EXPECT_EQ(host.send("POST", host.api(QStringLiteral("/files")), "plain", "text/plain").status,
              400);
}

TEST(FakeReplicateServerTest, SeparationReturnsThePartsOfItsOwnMixesAndBandsOfOtherAudio) {
    FakeServiceHost host;
    const QJsonObject generation =
        host.waitFor(host.postJson(host.api(lyriaPredictions),
                                   lyriaInput(QStringLiteral("house, Am, 124 bpm"), 9))
                         .value(u"id")
                         .toString());
    const QByteArray mix = download(host, generation.value(u"output").toString());
    const QString version = demucsVersion(host);

    // Runs a whole separation: upload, creation with the uploaded file's address, then polling to
    // the end. The final answer is returned even when it failed, so callers check the status
    // themselves.
    auto separate = [&](const QByteArray& bytes) {
        const QString url = host.upload(bytes).value(u"urls").toObject().value(u"get").toString();
        return host.waitFor(
            host.postJson(host.api(QStringLiteral("/predictions")), separationRequest(version, url))
                .value(u"id")
                .toString());
    };

    const QJsonObject own = separate(mix);
    ASSERT_EQ(own.value(u"status").toString(), u"succeeded");
    EXPECT_TRUE(
        own.value(u"logs").toString().contains(u"Recognised a mix generated by this server"));
    // Rendered from the same prompt and seed as the generation above, so its parts are the ones
    // the server should hand back for its own mix.
    const SynthesisedSong song =
        Synthesizer::render(SongPlan::fromPrompt(QStringLiteral("house, Am, 124 bpm"), 9));
    for (const StemType stem : StemType::allCases()) {
        const QString url = own.value(u"output").toObject().value(stem.rawValue()).toString();
        // Exact equality, with no tolerance: the stems must be the very parts of the song, and the
        // WAV files must keep each sample unchanged. A filtered approximation would fail.
        EXPECT_TRUE(AudioCodec::decode(download(host, url)).samples == song.part(stem).samples)
            << stem.rawValue().toStdString();
    }

    // The same sound in another encoding is not this server's mix: a labelled band split.
    AudioData tone = AudioData::silence(44100, 1, 44100);
    // One second of a 440 Hz sine at half scale, mono at 44100 Hz, so it differs from the server's
    // own 48000 Hz stereo songs.
    for (std::size_t i = 0; i < tone.frames(); ++i)
        tone.at(i, 0) = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
    const QJsonObject other = separate(AudioCodec::encodeWav(tone));
    ASSERT_EQ(other.value(u"status").toString(), u"succeeded");
    EXPECT_TRUE(other.value(u"logs").toString().contains(u"simple band split"));
    // Collects all the bands sample by sample; a split that loses nothing adds up to the tone
    // again.
    std::vector<float> sum(tone.samples.size(), 0.0F);
    for (const StemType stem : StemType::allCases()) {
        const AudioData band = AudioCodec::decode(
            download(host, other.value(u"output").toObject().value(stem.rawValue()).toString()));
        EXPECT_EQ(band.sampleRate, 44100);
        // Fatal, because the loop below indexes the band with the length of the sum.
        ASSERT_EQ(band.samples.size(), sum.size());
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += band.samples[i];
    }
    // The tolerance of 0.00001 leaves room for float rounding in the filtering and adding, and is
    // far below the tone's peak of 0.5.
    for (std::size_t i = 0; i < sum.size(); ++i)
        ASSERT_NEAR(sum[i], tone.samples[i], 1e-5F);

    // The upload and the creation are accepted; that the bytes cannot be read as audio shows up
    // later, as a failed prediction with an error text.
    const QJsonObject notAudio = separate("this is not audio");
    EXPECT_EQ(notAudio.value(u"status").toString(), u"failed");
    EXPECT_FALSE(notAudio.value(u"error").toString().isEmpty());

    // Addresses other than this server's own uploads are never fetched.
    const QJsonObject elsewhere = host.waitFor(
        host.postJson(host.api(QStringLiteral("/predictions")),
                      separationRequest(version, QStringLiteral("http://example.com/a.wav")))
            .value(u"id")
            .toString());
    EXPECT_EQ(elsewhere.value(u"status").toString(), u"failed");
    EXPECT_TRUE(elsewhere.value(u"error").toString().contains(u"only files uploaded"));
}

TEST(FakeReplicateServerTest, ARestartedServerKeepsItsPredictionsAndRecognisesItsMixes) {
    QTemporaryDir data;
    FakeReplicateServer::Options options;
    // Replaces the host's own temporary folder with one that outlives both hosts, which is what
    // lets the second find the state of the first.
    options.dataDirectory = data.path();
    QString id;
    QByteArray mix;
    {
        // The inner scope ends the first host before the second starts, so the two never work in
        // the folder at the same time. The id and the mix are kept outside it.
        FakeServiceHost host(options);
        id = host.postJson(host.api(lyriaPredictions), lyriaInput(QStringLiteral("x")))
                 .value(u"id")
                 .toString();
        mix = download(host, host.waitFor(id).value(u"output").toString());
    }
    FakeServiceHost host(options);
    const QJsonObject again = host.getJson(host.api(QStringLiteral("/predictions/") + id));
    EXPECT_EQ(again.value(u"status").toString(), u"succeeded");
    // The address comes from the new answer, since the second host has a port of its own and the
    // first one's address need not reach it. The bytes must equal those downloaded before the
    // restart.
    EXPECT_EQ(download(host, again.value(u"output").toString()), mix);
    const QString url = host.upload(mix).value(u"urls").toObject().value(u"get").toString();
    const QJsonObject separation =
        host.waitFor(host.postJson(host.api(QStringLiteral("/predictions")),
                                   separationRequest(demucsVersion(host), url))
                         .value(u"id")
                         .toString());
    // The log has to name the generation's id, so the second server must match the uploaded mix to
    // a prediction it did not make itself in this run.
    EXPECT_TRUE(separation.value(u"logs").toString().contains(id));
}

} // namespace
