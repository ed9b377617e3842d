// The whole pipeline of the application against the fake prediction service: the generator
// model generates, separates and stores four trimmed stems of a synthesised song.
#include "FakeServiceHost.h"
#include "core/AudioGeneratorViewModel.h"
#include "fakes/AudioCodec.h"
#include "fakes/SongPlan.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"
#include "support/AnswerDroppingProxy.h"
#include "support/ScopedEnvironment.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Starts a run of what `model` is set to and returns when it has finished.
void generateToTheEnd(AudioGeneratorViewModel& model) {
    QEventLoop loop;
    QObject::connect(&model, &AudioGeneratorViewModel::generationFinished, &loop,
                     &QEventLoop::quit);
    model.generateAudio();
    loop.exec();
}

TEST(PipelineTest, AWholeGenerationStoresFourTrimmedStems) {
    test::FakeServiceHost host;
    QTemporaryDir folder;
    AudioGeneratorViewModel model(std::make_shared<ReplicateAPIService>(nullptr, 1ms),
                                  std::make_shared<DemucsAPIService>(nullptr, 1ms),
                                  SoundLibrary(folder.path()));
    const QString user = QStringLiteral("ada@example.com");
    model.setCurrentUserEmail(user);
    model.setBpm(128);
    model.setSelectedKey(MusicalKey::fSharpMinor);
    model.updatePromptWithBPM(QStringLiteral("dark techno"));
    for (const StemType stem : StemType::allCases())
        model.toggleStem(stem);

    generateToTheEnd(model);

    ASSERT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_FALSE(model.isGenerating());
    const QList<AudioFile> records = model.savedAudioFiles();
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(model.generatedAudioURL(), records.last().url);

    // The song the server made for this prompt, to know where each part sounds.
    const fakes::SongPlan plan = fakes::SongPlan::fromPrompt(model.prompt(), 0);
    EXPECT_EQ(plan.bpm(), 128.0);
    EXPECT_EQ(plan.key(), MusicalKey::fSharpMinor);
    for (const AudioFile& record : records) {
        SCOPED_TRACE(record.fileName.toStdString());
        EXPECT_EQ(record.userEmail, user);
        const QString path = record.url.toLocalFile();
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(path).path() + u'/' +
                                      QFileInfo(path).completeBaseName() +
                                      QStringLiteral(".json")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const fakes::AudioData stored = fakes::AudioCodec::decode(file.readAll());
        const auto stems = StemType::allCases();
        const auto stem = std::find_if(stems.begin(), stems.end(), [&](StemType s) {
            return record.fileName.contains(u'_' + s.rawValue() + u'_');
        });
        ASSERT_NE(stem, stems.end());
        // Trimming kept the part's window and its small margins, not the silence around it.
        const fakes::PartWindow window = plan.window(*stem);
        const double kept = double(stored.frames()) / stored.sampleRate;
        const double sounding = double(window.end - window.start) / fakes::SongPlan::sampleRate;
        EXPECT_LT(kept, 29.0);
        EXPECT_NEAR(kept, sounding, 0.1);
    }
}

// The window's run when the generation's creation reaches the service but its answer is lost
// on the way back: sent once, found in the service's list, and the run stores its stems.
TEST(PipelineTest, ACreationWhoseAnswerIsLostIsFoundNotPaidTwice) {
    test::FakeServiceHost host;
    const test::AnswerDroppingProxy proxy(QUrl(host.root()).port(),
                                          QByteArrayLiteral("/predictions"));
    test::ScopedEnvironment environment;
    environment.set("REPLICATE_API_BASE_URL", QByteArrayLiteral("http://127.0.0.1:") +
                                                  QByteArray::number(proxy.port()) + "/v1");
    QTemporaryDir folder;
    AudioGeneratorViewModel model(std::make_shared<ReplicateAPIService>(nullptr, 1ms),
                                  std::make_shared<DemucsAPIService>(nullptr, 1ms),
                                  SoundLibrary(folder.path()));
    model.setCurrentUserEmail(QStringLiteral("ada@example.com"));
    model.updatePromptWithBPM(QStringLiteral("dub chords"));
    model.toggleStem(StemType::bass);

    generateToTheEnd(model);

    ASSERT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.savedAudioFiles().size(), 1);
    int creations = 0;
    for (const QByteArray& line : proxy.requestLines())
        creations += line.startsWith("POST ") && line.contains("/predictions HTTP/") ? 1 : 0;
    EXPECT_EQ(creations, 2); // the generation and the separation, once each
    EXPECT_GE(proxy.count("GET /v1/predictions?"), 1);
}

} // namespace
