// The project's own service clients against the fake prediction service, in-process and over
// real loopback HTTP: whole generations and separations, and how they meet injected faults.
#include "FakeServiceHost.h"
#include "fakes/AudioCodec.h"
#include "fakes/Synthesizer.h"
#include "platform/Failure.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::fakes;
using namespace std::chrono_literals;
using test::FakeServiceHost;
using Kind = FaultRule::Kind;

namespace {

// A file that cannot be opened gives empty bytes instead of a failure here, so it is the caller's
// checks on the content that have to notice it.
QByteArray readFile(const QUrl& url) {
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name is made from the hash of the bytes, so within one process the same content goes to the
// same path and overwrites it. `file` is closed when it goes out of scope on return, which writes
// out what is still buffered before a client opens the URL.
QUrl writeTemporary(const QByteArray& bytes) {
    const QString path = QDir::temp().filePath(QStringLiteral("upload-%1.wav").arg(qHash(bytes)));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(path);
}

ReplicateAPIService generator() {
    return ReplicateAPIService(nullptr, 1ms, 120);
}

DemucsAPIService separator() {
    return DemucsAPIService(nullptr, 1ms, 300);
}

// Turns a thrown platform::Failure into its text so that a test can compare it. Exceptions of
// other types pass through and fail the test in GoogleTest; a call that returns normally gives
// "<no failure>", which matches none of the expected texts.
QString failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("<no failure>");
}

TEST(ClientsTest, AGenerationAndItsSeparationGiveTheFourPartsOfTheMix) {
    FakeReplicateServer::Options options;
    options.startingPolls = 1;
    options.processingPolls = 2;
    FakeServiceHost host(options);

    const QUrl generated =
        generator().generateAudio(QStringLiteral("dark techno, F#m, 128 bpm"), std::nullopt);
    const AudioData mix = AudioCodec::decode(readFile(generated));
    EXPECT_EQ(mix.sampleRate, 48000);
    EXPECT_EQ(mix.channels, 2);
    EXPECT_EQ(mix.frames(), std::size_t(30 * 48000));

    const AudioStems stems = separator().separateAudio(generated);
    // One running total for each sample of the mix, filled part by part at the same index. The
    // comparison below therefore checks that the parts are aligned in time as well as complete.
    std::vector<float> sum(mix.samples.size(), 0.0F);
    for (const StemType stem : StemType::allCases()) {
        SCOPED_TRACE(stem.rawValue().toStdString());
        ASSERT_TRUE(stems.file(stem).has_value());
        const AudioData part = AudioCodec::decode(readFile(*stems.file(stem)));
        // This must stop the test: the loop below indexes the part by the size of the mix and
        // would read past the end of a shorter one.
        ASSERT_EQ(part.samples.size(), sum.size());
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += part.samples[i];
    }
    // The tolerance leaves room for the rounding of adding four floats. ASSERT ends the test at
    // the first wrong sample, where EXPECT could print a message for each of the millions.
    for (std::size_t i = 0; i < sum.size(); ++i)
        ASSERT_NEAR(sum[i], mix.samples[i], 1e-6F) << "sample " << i;
}

TEST(ClientsTest, TheClientsMeetInjectedFaultsWithTheirOwnErrors) {
    struct Case {
        const char* name;
        QList<FaultRule> rules;
        // Compared with startsWith below, so an entry may stop before the end of the message, as
        // the last case does inside its open parenthesis.
        QString generationFailure;
    };
    // The number at the end of a status rule is the HTTP status the client meets. The expected
    // texts show how it is treated: 502 and 500 are quoted in the message, while 429 becomes a
    // throttling message without the number.
    const QList<Case> cases{
        {"throttled creation",
         {{Kind::status, QStringLiteral("create"), 1.0, 429}},
         QStringLiteral("Request was throttled. Expected available in 1 second.")},
        {"status behind a failing gateway",
         {{Kind::status, QStringLiteral("status"), 1.0, 502}},
         QStringLiteral("Failed to check prediction status: the sound service cannot be reached "
                        "(HTTP 502)")},
        {"model lookup failing",
         {{Kind::status, QStringLiteral("models"), 1.0, 500}},
         QStringLiteral("Failed to get model version: The sound service failed (HTTP 500): "
                        "Injected failure")},
        {"creation answered with broken JSON, its list too",
         {{Kind::malformedJson, QStringLiteral("create")},
          {Kind::malformedJson, QStringLiteral("list")}},
         QStringLiteral("The service did not confirm that it started the work (its answer could "
                        "not be read")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeReplicateServer::Options options;
        options.faults = c.rules;
        // Made anew in each round, after the rules are filled in, and gone at its end, so a case
        // meets only its own faults.
        FakeServiceHost host(options);
        const QString failure =
            failureOf([] { generator().generateAudio(QStringLiteral("x"), std::nullopt); });
        EXPECT_TRUE(failure.startsWith(c.generationFailure)) << failure.toStdString();
    }

    // No fault rules are added here: the prediction itself ends as failed. The expected text is
    // built from the options' own message, so it follows a change of that default.
    FakeReplicateServer::Options failing;
    failing.failingFraction = 1.0;
    FakeServiceHost host(failing);
    EXPECT_EQ(failureOf([] { generator().generateAudio(QStringLiteral("x"), std::nullopt); }),
              QStringLiteral("Generation failed: ") + failing.failureMessage);
}

TEST(ClientsTest, ASeparationKeepsTheStemsWhoseDownloadSurvived) {
    FakeReplicateServer::Options options;
    // Every download of the vocals is cut off, retries included; the first download of the
    // drums too, which its retry gets over.
    options.faults = {{Kind::cut, QStringLiteral("vocals"), 1.0},
                      {Kind::cut, QStringLiteral("drums"), 0.000001}};
    FakeServiceHost host(options);
    // Generate on the server without downloading; the same song encoded here is the same file.
    const QString prompt = QStringLiteral("soul, Em, 90 bpm");
    // The seed 4 sent here must stay equal to the 4 given to SongPlan::fromPrompt below, and the
    // prompt is shared for the same reason: with either changed on one side, the server and this
    // test would hold different songs.
    const QString id =
        host.postJson(host.api(QStringLiteral("/models/google/lyria-2/predictions")),
                      {{QStringLiteral("input"), QJsonObject{{QStringLiteral("prompt"), prompt},
                                                             {QStringLiteral("seed"), 4}}}})
            .value(u"id")
            .toString();
    ASSERT_EQ(host.waitFor(id).value(u"status").toString(), u"succeeded");
    const SynthesisedSong song = Synthesizer::render(SongPlan::fromPrompt(prompt, 4));

    const AudioStems stems =
        separator().separateAudio(writeTemporary(AudioCodec::encodeWav(song.mix)));
    // A lost stem does not make separateAudio throw. The stem is left empty and its cause is kept
    // in `missingCauses` under the stem's name.
    EXPECT_FALSE(stems.vocals.has_value());
    EXPECT_TRUE(stems.missingCauses.value(QStringLiteral("vocals"))
                    .startsWith(QStringLiteral("its download failed: ")))
        << stems.missingCauses.value(QStringLiteral("vocals")).toStdString();
    for (const StemType stem : {StemType::drums, StemType::bass, StemType::other}) {
        ASSERT_TRUE(stems.file(stem).has_value()) << stem.rawValue().toStdString();
        // The files are compared byte for byte, so for the drums this also shows that nothing of
        // the cut first download is left in the result. EXPECT_TRUE with == keeps a mismatch from
        // printing two whole WAV files.
        EXPECT_TRUE(readFile(*stems.file(stem)) == AudioCodec::encodeWav(song.part(stem)));
    }
}

} // namespace
