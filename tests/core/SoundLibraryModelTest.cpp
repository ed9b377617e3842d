/*
 * Tests a sound library that follows a folder on disk and feeds several list models at once. The
 * fixture writes WAV files with JSON sidecars straight into the folder, as another process would,
 * then checks what the library and its two lists show. Files reach the rows through the event
 * loop, so tests wait on signals or poll row counts before checking. Each listing belongs to one
 * user email, which a test sets before it expects rows.
 */
#include "core/SoundLibraryModel.h"
#include "core/AudioFileListModel.h"
#include "support/AudioFixtures.h"
#include "support/ReplicateFixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const QString ada = QStringLiteral("ada@example.com");
const QString grace = QStringLiteral("grace@example.com");

// One shared library, the list model of each of two windows on it, and a folder that other
// processes (the companion) write into.
class SoundLibraryModelTest : public ::testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse: the folder path needs the
    // temporary directory, and both lists hold a pointer to the library, so they must come after
    // it.
    QTemporaryDir scratch;
    QString folder = scratch.filePath(QStringLiteral("Quorvel"));
    SoundLibraryModel library{SoundLibrary(folder)};
    AudioFileListModel first{&library};
    AudioFileListModel second{&library};
    // Watches the first list for the whole test and aborts the run if its row signals ever
    // contradict its contents.
    QAbstractItemModelTester tester{&first, QAbstractItemModelTester::FailureReportingMode::Fatal};

    // A sound as another process stores it: a WAV file of `seconds` and its sidecar.
    QString store(const QString& name, const QString& user, double seconds = 0.01) {
        // The shared base name ties the pair together: "old" gives old.wav and old.json. The
        // default 0.01 seconds makes 480 frames at 48 kHz.
        const QString path = QDir(folder).filePath(name + QStringLiteral(".wav"));
        test::writeAudio(path,
                         test::AudioData::constant(48000, 1, static_cast<qint64>(seconds * 48000)));
        const QJsonObject sidecar{{QStringLiteral("user_email"), user},
                                  {QStringLiteral("prompt"), name + QStringLiteral(", 120 bpm")}};
        test::writeBytes(QDir(folder).filePath(name + QStringLiteral(".json")),
                         QJsonDocument(sidecar).toJson());
        return path;
    }

    // Switches the library to a user and waits for the listing. The wait counts only signals
    // emitted while it runs, so the signal has to come from the event loop after setUserEmail
    // returns. A failed assertion leaves only this helper; the calling test goes on.
    void listFor(const QString& user) {
        QSignalSpy loaded(&library, &SoundLibraryModel::loaded);
        library.setUserEmail(user);
        ASSERT_TRUE(loaded.wait(20000));
    }

    QStringList names() const {
        QStringList shown;
        for (const AudioFile& record : library.records())
            shown.append(record.fileName);
        return shown;
    }
};

TEST_F(SoundLibraryModelTest, ChangesMadeByOtherProcessesReachEveryListRowByRow) {
    store(QStringLiteral("old"), ada);
    listFor(ada);
    ASSERT_EQ(names(), QStringList{QStringLiteral("old.wav")});
    // The spies start after the first listing, so only later changes are counted. Resets are
    // watched on one list and row changes on the other, which covers both.
    QSignalSpy resets(&first, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&second, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(&second, &QAbstractItemModel::rowsRemoved);

    QTest::qWait(20); // a newer creation time than the listed sound
    store(QStringLiteral("new"), ada);
    store(QStringLiteral("theirs"), grace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.rowCount() == 2; }, 1000))
        << "a stored sound shows within a second";
    EXPECT_EQ(names(), QStringList({QStringLiteral("new.wav"), QStringLiteral("old.wav")}));
    EXPECT_EQ(second.rowCount(), 2);
    // One insertion, although two files were stored: the other user's sound must not appear even
    // briefly.
    EXPECT_EQ(inserts.count(), 1);

    // Newest comes first, so index 1 is old.wav; once new.wav is gone the same record must sit at
    // index 0 with this id.
    const QUuid kept = library.records().at(1).id;
    QFile::remove(QDir(folder).filePath(QStringLiteral("new.wav")));
    QFile::remove(QDir(folder).filePath(QStringLiteral("new.json")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.rowCount() == 1; }, 1000))
        << "a deleted sound goes within a second";
    EXPECT_EQ(removes.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(library.records().at(0).id, kept) << "records that stay keep their ids";
}

TEST_F(SoundLibraryModelTest, PlaceholdersStayOnTopForTheirUserOnly) {
    store(QStringLiteral("a"), ada);
    listFor(ada);
    const AudioFile mine{QUuid::createUuid(), QUrl::fromLocalFile(QString()),
                         QStringLiteral("dub, 90 bpm"), QDateTime::currentDateTime(),
                         QStringLiteral("processing...")};
    AudioFile theirs = mine;
    // The copy needs an id of its own, because placeholders are removed by id.
    theirs.id = QUuid::createUuid();
    library.addPlaceholder(mine, ada);
    library.addPlaceholder(theirs, grace);
    EXPECT_TRUE(first.isGenerating()) << "a run counts at once";
    EXPECT_EQ(first.rowCount(), 1) << "its card comes on the next turn of the event loop";
    QCoreApplication::processEvents();
    // One stored sound plus this user's placeholder; the other user's placeholder adds no row.
    ASSERT_EQ(first.rowCount(), 2);
    EXPECT_TRUE(first.index(0).data(AudioFileListModel::IsProcessingRole).toBool());
    EXPECT_TRUE(first.isGenerating());

    // A sound stored meanwhile by another process goes under the placeholder.
    QTest::qWait(20);
    store(QStringLiteral("b"), ada);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.rowCount() == 3; }, 1000));
    EXPECT_EQ(library.records().at(0).id, mine.id);
    EXPECT_EQ(library.records().at(1).fileName, QStringLiteral("b.wav"));

    // The other user's run shows once they sign in, and a reload keeps both on top.
    listFor(grace);
    // Nothing is stored for this user, so the single row is her placeholder.
    ASSERT_EQ(first.rowCount(), 1);
    EXPECT_EQ(library.records().at(0).id, theirs.id);
    library.removePlaceholder(theirs.id);
    listFor(ada);
    EXPECT_EQ(library.records().at(0).id, mine.id);
    library.removePlaceholder(mine.id);
    // Read without another turn of the event loop, so the removal has to take effect at once.
    EXPECT_EQ(names(), QStringList({QStringLiteral("b.wav"), QStringLiteral("a.wav")}));
    EXPECT_FALSE(first.isGenerating());
}

TEST_F(SoundLibraryModelTest, OwnStoresAreListedOnceAndDeletionsReachEveryList) {
    listFor(ada);
    const QString path = store(QStringLiteral("mine"), ada);
    AudioFile record{QUuid::createUuid(), QUrl::fromLocalFile(path), QStringLiteral("mine"),
                     QDateTime::currentDateTime(), QStringLiteral("mine.wav")};
    record.userEmail = ada;
    // The sound has three ways into the list: two direct calls and the folder watch finding the
    // same file. Waiting for the watch before counting lets a late duplicate show up.
    library.addStored(record);
    library.addStored(record);
    QTest::qWait(SoundLibraryModel::defaultSettleMilliseconds * 3); // the folder watch's turn
    ASSERT_EQ(second.rowCount(), 1);

    library.deleteAudioFile(library.records().at(0));
    EXPECT_EQ(first.rowCount(), 0);
    EXPECT_EQ(second.rowCount(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("mine.json"))));
}

// A new card shows its length without being played; each file is read once.
TEST_F(SoundLibraryModelTest, LengthsAreReadOnceWithoutPlaying) {
    const QString path = store(QStringLiteral("long"), ada, 1.5);
    store(QStringLiteral("broken"), ada);
    // Overwrites only the audio, so the sidecar still assigns the sound to the user but its length
    // can't be read.
    test::writeBytes(QDir(folder).filePath(QStringLiteral("broken.wav")), "not audio");
    test::CapturedDiagnostics diagnostics;
    QSignalSpy changes(&first, &QAbstractItemModel::dataChanged);
    QSignalSpy settled(&library, &SoundLibraryModel::lengthsSettled);
    listFor(ada);
    ASSERT_TRUE(settled.wait(20000));
    // Finds the row by path, so the check doesn't depend on how two sounds stored in quick
    // succession are sorted.
    const auto length = [&](const QString& file) {
        return first.index(first.rowOf(QDir(folder).filePath(file)))
            .data(AudioFileListModel::DurationRole);
    };
    EXPECT_DOUBLE_EQ(length(QStringLiteral("long.wav")).toDouble(), 1.5);
    EXPECT_TRUE(length(QStringLiteral("broken.wav")).isNull());
    EXPECT_EQ(library.duration(QUrl::fromLocalFile(path)), 1.5);
    EXPECT_EQ(changes.count(), 1) << "only the readable file's row";
    ASSERT_EQ(diagnostics.lines().size(), 1);
    EXPECT_TRUE(diagnostics.lines()[0].startsWith(u"Error loading duration: "));

    // A new listing reads nothing again.
    settled.clear();
    library.reload();
    ASSERT_TRUE(settled.wait(20000));
    // Another attempt at the broken file would log a second line, so an unchanged count shows that
    // failed reads are remembered too.
    EXPECT_EQ(diagnostics.lines().size(), 1);
}

} // namespace
