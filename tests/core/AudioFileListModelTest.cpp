/*
 * Runs the list model against a real view model and real files in a temporary folder, with the two
 * remote services replaced by clients that copy a local WAV file. The fixture stores sounds with
 * sidecars, signs a user in so that the view model lists that user's sounds, and spies on the
 * signals the list emits. The tests thus check not only what the rows hold but how the list got
 * there: one reset for a reload, single-row inserts and removals for a run, and data changes for
 * the touched row alone. Listings and runs finish through the event loop, so the tests wait on a
 * spy before they look at the rows.
 */
#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "support/AudioFixtures.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Both users' sounds go into one folder, told apart only by the address in the sidecar, so a
// listing has something to leave out.
const QString ada = QStringLiteral("ada@example.com");
const QString grace = QStringLiteral("grace@example.com");

// A fresh copy of `file`, as a download would be: the pipeline removes its downloads once it
// has used them.
QUrl downloadedCopy(const QString& file) {
    // Numbered across all calls, because QFile::copy refuses to overwrite an existing file: the
    // first copy of mix.wav is mix.wav.download-1.wav, the next mix.wav.download-2.wav.
    static int count = 0;
    const QString copy = file + QStringLiteral(".download-%1.wav").arg(++count);
    QFile::copy(file, copy);
    return QUrl::fromLocalFile(copy);
}

// Stand-ins for the two remote services: generation hands back a copy of a local WAV file,
// separation a copy of it as every stem.
class LocalGeneration : public AudioGenerationClient {
public:
    explicit LocalGeneration(QString file)
        : m_file(std::move(file)) {}
    // Ignores the prompt and the stop token. Each call hands out a new copy, so the source file is
    // still there for the next one.
    QUrl generateAudio(const QString&, const std::optional<QString>&, std::stop_token) override {
        return downloadedCopy(m_file);
    }

private:
    QString m_file;
};

class LocalSeparation : public StemSeparationClient {
public:
    explicit LocalSeparation(QString file)
        : m_file(std::move(file)) {}
    // Four separate copies rather than one URL four times: each stem's file can be removed without
    // taking another stem's audio with it.
    AudioStems separateAudio(const QUrl&, std::stop_token) override {
        return AudioStems{downloadedCopy(m_file), downloadedCopy(m_file), downloadedCopy(m_file),
                          downloadedCopy(m_file)};
    }

private:
    QString m_file;
};

class AudioFileListModelTest : public ::testing::Test {
protected:
    // Declared first because the initialisers of `folder` and `mix` call it, and destroyed last,
    // after the objects that work in it.
    QTemporaryDir scratch;
    QString folder = scratch.filePath(QStringLiteral("Quorvel"));
    QString mix = scratch.filePath(QStringLiteral("mix.wav"));
    // The list holds a raw pointer to the generator and the tester one to the list. Members are
    // destroyed in reverse order, so tester, list and generator must stay in this sequence.
    std::unique_ptr<AudioGeneratorViewModel> generator;
    std::unique_ptr<AudioFileListModel> list;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void SetUp() override {
        test::writeAudio(mix, test::AudioData::constant(48000, 1, 4800, 0.5f));
        generator = std::make_unique<AudioGeneratorViewModel>(
            std::make_shared<LocalGeneration>(mix), std::make_shared<LocalSeparation>(mix),
            SoundLibrary(folder));
        list = std::make_unique<AudioFileListModel>(generator.get());
        // Checks the model's consistency on each change it signals, in every test of the fixture;
        // in Fatal mode a violation ends the program instead of failing one expectation.
        tester = std::make_unique<QAbstractItemModelTester>(
            list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // A stored sound of `user`: a short WAV file and its sidecar.
    void store(const QString& name, const QString& user, const QJsonObject& extra = {}) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".wav"));
        test::writeAudio(path, test::AudioData::constant(48000, 1, 480));
        QJsonObject sidecar = extra;
        // Inserted after `extra` is copied, so `user` wins over a user_email given there.
        sidecar.insert(QStringLiteral("user_email"), user);
        test::writeBytes(QDir(folder).filePath(name + QStringLiteral(".json")),
                         QJsonDocument(sidecar).toJson());
    }

    void signIn(const std::optional<QString>& user) {
        // QSignalSpy::wait sees only signals emitted while it waits. This relies on the listing
        // landing from the event loop and not within setCurrentUserEmail; signing out with nullopt
        // must announce a listing too.
        QSignalSpy loaded(generator.get(), &AudioGeneratorViewModel::savedFilesLoaded);
        generator->setCurrentUserEmail(user);
        ASSERT_TRUE(loaded.wait(20000));
    }
};

TEST_F(AudioFileListModelTest, AReloadIsOneResetWithTheRecordsInTheirRoles) {
    store(QStringLiteral("a"), ada,
          {{QStringLiteral("display_prompt"), QStringLiteral("deep house - Drums")},
           {QStringLiteral("prompt"), QStringLiteral("deep house, F#m, 124 bpm")}});
    store(QStringLiteral("b"), ada);
    store(QStringLiteral("c"), grace);
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list.get(), &QAbstractItemModel::rowsInserted);
    signIn(ada);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(list->rowCount(), 2);

    // Looked up by path, as the order of two sounds stored in quick succession is not assumed.
    // With two rows, the other sound is at 1 - row.
    const int row = list->rowOf(QDir(folder).filePath(QStringLiteral("a.wav")));
    ASSERT_GE(row, 0);
    const QModelIndex a = list->index(row);
    EXPECT_EQ(a.data().toString(), QStringLiteral("deep house - Drums"));
    // The sidecar has no fields for tempo or key: 124 and F#m are read out of the prompt text.
    EXPECT_EQ(a.data(AudioFileListModel::BpmRole).toLongLong(), 124);
    EXPECT_EQ(a.data(AudioFileListModel::KeyRole).toString(), QStringLiteral("F#m"));
    EXPECT_FALSE(a.data(AudioFileListModel::IsProcessingRole).toBool());
    // A listing brings no length; it stays null until setDuration supplies one.
    EXPECT_TRUE(a.data(AudioFileListModel::DurationRole).isNull());
    EXPECT_EQ(a.data(AudioFileListModel::RecordRole).value<AudioFile>().id,
              a.data(AudioFileListModel::IdRole).toUuid());
    // Without a prompt the title is the file name; no tempo and no key are null values.
    const QModelIndex b = list->index(1 - row);
    EXPECT_EQ(b.data().toString(), QStringLiteral("b.wav"));
    EXPECT_TRUE(b.data(AudioFileListModel::BpmRole).isNull());
    EXPECT_TRUE(b.data(AudioFileListModel::KeyRole).isNull());
}

TEST_F(AudioFileListModelTest, ARunInsertsRowByRowAndADeletionRemovesOneRow) {
    // Signed in before the spies exist, so the reset of the listing is not counted below.
    signIn(ada);
    generator->updatePromptWithBPM(QStringLiteral("dark techno"));
    generator->toggleStem(StemType::vocals);
    generator->toggleStem(StemType::bass);
    QSignalSpy inserts(list.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(list.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    QSignalSpy generating(list.get(), &AudioFileListModel::isGeneratingChanged);
    QSignalSpy finished(generator.get(), &AudioGeneratorViewModel::generationFinished);
    generator->generateAudio();
    EXPECT_TRUE(list->isGenerating());
    ASSERT_TRUE(finished.wait(20000));

    // The placeholder at the top, then the two stems one row each under it (the run's card
    // stays on top while it runs); the placeholder went again.
    ASSERT_EQ(inserts.count(), 3);
    // Arguments 1 and 2 of rowsInserted are the first and last new row; equal values mean a single
    // row. The placeholder arrives as 0..0, each stem as 1..1.
    for (int insert = 0; insert < inserts.count(); ++insert) {
        EXPECT_EQ(inserts.at(insert).at(1).toInt(), insert == 0 ? 0 : 1);
        EXPECT_EQ(inserts.at(insert).at(2).toInt(), insert == 0 ? 0 : 1);
    }
    ASSERT_EQ(removes.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    // Once when the run starts and once when it ends.
    EXPECT_EQ(generating.count(), 2);
    ASSERT_EQ(list->rowCount(), 2);
    // Each stem goes in at row 1 and pushes the earlier one down, so the last one made, the bass,
    // is on top once the placeholder has gone.
    EXPECT_TRUE(list->record(0).fileName.startsWith(u"dark-techno_bass_"));

    removes.clear();
    // A copy, since its URL is still needed after the row is removed.
    const AudioFile second = list->record(1);
    generator->deleteAudioFile(second);
    // Checked without waiting: the row and the file are gone when deleteAudioFile returns.
    ASSERT_EQ(removes.count(), 1);
    EXPECT_EQ(removes.at(0).at(1).toInt(), 1);
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_FALSE(QFile::exists(second.url.toLocalFile()));
}

TEST_F(AudioFileListModelTest, ThePlaceholderIsInProcessing) {
    AudioFile placeholder{QUuid::createUuid(), QUrl::fromLocalFile(QString()), QStringLiteral("x"),
                          QDateTime::currentDateTime(), QStringLiteral("processing...")};
    EXPECT_TRUE(AudioFileListModel::isProcessing(placeholder));
    // A stored sound is a sound, whatever its name says.
    placeholder.url = QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"));
    // Only the URL differs from the first check; the name is still "processing...".
    EXPECT_FALSE(AudioFileListModel::isProcessing(placeholder));
}

TEST_F(AudioFileListModelTest, ALearntLengthChangesOnlyItsRow) {
    store(QStringLiteral("a"), ada);
    store(QStringLiteral("b"), ada);
    signIn(ada);
    // Row 1 is chosen so that the hint 0 passed below points at the wrong row.
    const QString path = list->record(1).url.toLocalFile();
    QSignalSpy changes(list.get(), &QAbstractItemModel::dataChanged);
    list->setDuration(path, 2.5, 0); // a stale hint is searched past
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 1);
    EXPECT_EQ(list->index(1).data(AudioFileListModel::DurationRole).toDouble(), 2.5);
    list->setDuration(path, 2.5);
    EXPECT_EQ(changes.count(), 1); // nothing new

    // Lengths are kept by path, so they outlive the fresh ids of a reload.
    signIn(std::nullopt);
    signIn(ada);
    // The row is looked up again because the reload rebuilt the list.
    EXPECT_EQ(list->index(list->rowOf(path)).data(AudioFileListModel::DurationRole).toDouble(),
              2.5);
}

// What a screen reader says for a card: title, length, tempo, key and whether it plays; the
// card of a run says what is being made. Only the rows whose playing changes are announced.
TEST_F(AudioFileListModelTest, CardsSayWhatTheyShow) {
    AudioFile sound{QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav")),
                    QStringLiteral("dark techno - Bass"), QDateTime::currentDateTime(),
                    QStringLiteral("a.wav")};
    sound.bpm = 128;
    sound.key = QStringLiteral("F#m");
    struct Case {
        bool processing;
        std::optional<double> seconds;
        bool playing;
        const char* spoken;
    };
    // 12.7 seconds are cut to 0:12, not rounded up. An unknown length is left out of the text, and
    // a card in processing leaves out tempo and key although the record has both.
    const Case cases[] = {
        {false, 12.7, true, "dark techno - Bass, 0:12, 128 BPM, F#m, playing"},
        {false, std::nullopt, false, "dark techno - Bass, 128 BPM, F#m"},
        {true, std::nullopt, false, "Creating dark techno - Bass"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioFileListModel::spokenText(sound, c.processing, c.seconds, c.playing),
                  QString::fromUtf8(c.spoken));
    }
    // At the project tempo and key: what it plays in, then its own, and the length it plays for.
    EXPECT_EQ(
        AudioFileListModel::spokenText(sound, false, 12.7, false, {true, 64, MusicalKey::aMinor}),
        QStringLiteral("dark techno - Bass, 0:25, 64 BPM from 128, Em from F#m"));

    store(QStringLiteral("a"), ada);
    store(QStringLiteral("b"), ada);
    signIn(ada);
    const QString path = list->record(1).url.toLocalFile();
    QSignalSpy changes(list.get(), &QAbstractItemModel::dataChanged);
    list->setPlayingPath(path);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(list->index(1).data(Qt::AccessibleTextRole).toString().endsWith(u", playing"));
    EXPECT_FALSE(list->index(0).data(Qt::AccessibleTextRole).toString().endsWith(u", playing"));
    list->setPlayingPath(QString());
    // Clearing the path adds one change, for the row that stopped playing.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(list->index(1).data(Qt::AccessibleTextRole).toString().endsWith(u", playing"));
}

TEST_F(AudioFileListModelTest, OnlyTheListingAskedForLastLands) {
    store(QStringLiteral("a"), ada);
    store(QStringLiteral("g"), grace);
    QSignalSpy loaded(generator.get(), &AudioGeneratorViewModel::savedFilesLoaded);
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    generator->setCurrentUserEmail(ada);
    // Asked for before the event loop runs again, so the first listing is superseded before it can
    // land.
    generator->setCurrentUserEmail(grace);
    ASSERT_TRUE(loaded.wait(20000));
    // Gives a late listing for the first user the chance to show up before the signals are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->record(0).fileName, QStringLiteral("g.wav"));
}

TEST_F(AudioFileListModelTest, APlaceholderInsertedDuringALoadSurvivesIt) {
    store(QStringLiteral("a"), ada);
    generator->updatePromptWithBPM(QStringLiteral("dub"));
    generator->toggleStem(StemType::drums);
    QSignalSpy loaded(generator.get(), &AudioGeneratorViewModel::savedFilesLoaded);
    QSignalSpy inserted(list.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(generator.get(), &AudioGeneratorViewModel::generationFinished);
    generator->setCurrentUserEmail(ada);
    generator->generateAudio();
    ASSERT_TRUE(inserted.wait(20000)); // the placeholder, before the listing lands
    // The listing may have landed during the wait above; waiting for a signal that has already
    // come would run into the timeout.
    if (loaded.isEmpty()) {
        ASSERT_TRUE(loaded.wait(20000));
    }
    // The placeholder exists only while the run does, so it is looked for only if the run has not
    // finished yet.
    if (finished.isEmpty()) {
        EXPECT_TRUE(AudioFileListModel::isProcessing(list->record(0)));
        ASSERT_TRUE(finished.wait(20000));
    }
    // The listing's sound and the run's stem, each once.
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_TRUE(list->record(0).fileName.startsWith(u"dub_drums_"));
    EXPECT_EQ(list->record(1).fileName, QStringLiteral("a.wav"));
}

} // namespace
