// Playing a card whose audio is still only in the sync's store: the play asks for its
// download at once, the card says so, and the sound plays when its audio has come. Real
// loopback HTTP to the fake Storage, the playback engine's clock-driven output.
#include "LibraryFixture.h"
#include "core/LibrarySync.h"
#include "core/LibrarySyncController.h"
#include "fakes/FakeStorageServer.h"
#include "player/PlaybackController.h"
#include "services/SupabaseStorageClient.h"
#include "support/AudioFixtures.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

const QString userId = QStringLiteral("5d3f1c9e-0000-4000-8000-000000000001");
const QString token = QStringLiteral("access-token");

// The list's actions wired to the sync's controller as the library pane wires them.
struct SyncedList {
    // The lambdas capture this and the list, so the object has to stay where it was built and the
    // list has to outlive it.
    SyncedList(AudioFileListModel* list, std::shared_ptr<LibrarySync> sync, const QString& settings)
        : rig(list)
        , controller(std::move(sync), LibrarySyncSwitch(settings), std::chrono::hours(1)) {
        // The controller works on local paths, so the card's file URL is turned into one; the same
        // path later comes back in the controller's signals.
        rig.actions.setOnFetch(
            [this](const AudioFile& sound) { controller.fetch(sound.url.toLocalFile()); });
        // The signal carries only the path. The status text is asked back from the controller and
        // handed to the list model, whose RemoteStatusRole the tests read.
        QObject::connect(&controller, &LibrarySyncController::fetchChanged, list,
                         [this, list](const QString& path) {
                             list->setFetchStatus(path, controller.fetchStatus(path));
                         });
        // Closes the loop: the play that asked for the download is taken up again by the actions
        // when the file has come, or given up with a notice through the connection below.
        QObject::connect(&controller, &LibrarySyncController::fetched, &rig.actions,
                         &LibraryActions::fetched);
        QObject::connect(&controller, &LibrarySyncController::fetchFailed, &rig.actions,
                         &LibraryActions::fetchFailed);
    }

    // Declared before the controller, which is therefore destroyed first, while the actions that
    // its signals reach still exist.
    test::ListRig<> rig;
    LibrarySyncController controller;
};

class RemoteSoundPlayTest : public ::testing::Test {
protected:
    test::ScopedEnvironment environment;
    // Only the one token is matched to a user; a request with any other token belongs to nobody.
    fakes::FakeStorageServer storage{
        {{},
         [](const QString& seen) { return seen == token ? std::optional(userId) : std::nullopt; },
         {},
         {QStringLiteral("quorvel-library")}}};
    // Starting the server yields its address, so this has to be declared after storage.
    QString storageURL = storage.start();
    // Holds what must lie outside this computer's library folder: the other computer's folder, the
    // sync journals and the settings file.
    QTemporaryDir elsewhere;
    test::LibraryFixture library;

    // Runs before a test body makes its rig, so the variable is set by the time the player exists.
    void SetUp() override { environment.set("QUORVEL_AUDIO_OUTPUT", "null"); }

    // Makes the sync of one computer. User and store are the same for each folder, while upload
    // state and journal are its own, so two folders behave as two computers. The journal is named
    // after the folder's last part: "other" gives other-journal/journal.json, so two folders of
    // the same name would share one.
    std::shared_ptr<LibrarySync> syncOf(const QString& folder) {
        SupabaseStorageClient::Options options;
        options.projectURL = QUrl(storageURL);
        options.userId = userId;
        options.accessToken = [](bool, const std::stop_token&) { return token; };
        options.uploadStateFolder = QDir(folder).filePath(QStringLiteral(".uploads"));
        LibrarySync::Options sync;
        sync.folder = folder;
        sync.userEmail = test::LibraryFixture::user;
        sync.journalPath = elsewhere.filePath(QFileInfo(folder).fileName() +
                                              QStringLiteral("-journal/journal.json"));
        return std::make_shared<LibrarySync>(
            sync, std::make_shared<SupabaseStorageClient>(std::move(options)));
    }

    // A sound `name` made on another computer and synced from there, then a pass here that
    // stopped as its audio was to come: its card is listed from its sidecar. The sync of
    // this computer.
    std::shared_ptr<LibrarySync> soundOnlyInTheStore(const QString& name, double seconds) {
        library.addSound(name, seconds, name);
        const QString other = elsewhere.filePath(QStringLiteral("other"));
        QDir().mkpath(other);
        // Sound and sidecar are both moved away, which leaves this library without either and
        // gives the other computer's pass exactly two files to upload.
        for (const QString& file : {name + QStringLiteral(".wav"), name + QStringLiteral(".json")})
            EXPECT_TRUE(QFile::rename(QDir(library.folder()).filePath(file), other + u'/' + file));
        EXPECT_EQ(syncOf(other)->runPass({}).uploaded, 2);
        const auto here = syncOf(library.folder());
        std::stop_source stop;
        // The stop is requested from the pass's own progress callback, so it comes at the same
        // step in each run and does not depend on timing. The expected exception also proves that
        // the pass got as far as the audio: without that step nothing would stop it.
        EXPECT_THROW(here->runPass(stop.get_token(),
                                   [&stop, &name](const LibrarySync::Progress& step) {
                                       if (step.name == name + QStringLiteral(".wav"))
                                           stop.request_stop();
                                   }),
                     platform::Cancelled);
        return here;
    }
};

TEST_F(RemoteSoundPlayTest, PlayingACardNotOnThisComputerDownloadsItAndPlaysIt) {
    const auto here = soundOnlyInTheStore(QStringLiteral("beat"), 1.0);
    const QString made = QDir(library.folder()).filePath(QStringLiteral("beat.wav"));
    // Read from the other computer's copy, as there is none here yet, to compare with what the
    // download writes.
    const QByteArray bytes = test::fileBytes(elsewhere.filePath(QStringLiteral("other/beat.wav")));
    AudioFileListModel* list = library.listModel();
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_TRUE(list->record(0).remoteOnly);
    EXPECT_EQ(list->index(0).data(AudioFileListModel::RemoteStatusRole).toString(),
              u"Not on this computer");
    EXPECT_TRUE(
        list->index(0).data(Qt::AccessibleTextRole).toString().endsWith(u", not on this computer"));
    EXPECT_FALSE(list->flags(list->index(0)).testFlag(Qt::ItemIsDragEnabled));

    SyncedList synced(list, here, elsewhere.filePath(QStringLiteral("defaults.json")));
    test::ListRig<>& rig = synced.rig;
    LibrarySyncController& controller = synced.controller;
    // Made before the play is asked for, so that the signal cannot be missed.
    QSignalSpy fetched(&controller, &LibrarySyncController::fetched);

    rig.actions.togglePlayback(0);
    // Read before the event loop runs again: the card must say this as soon as the play is asked
    // for, not when the first bytes arrive.
    EXPECT_EQ(list->index(0).data(AudioFileListModel::RemoteStatusRole).toString(),
              u"Downloading…");
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(test::fileBytes(made), bytes);
    EXPECT_TRUE(rig.player.sounds().isPlaying(made));
    // The folder's next look shows the sound as here, in the same row.
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    library.model();
    // wait only sees a signal that comes after it starts. If the row was already updated during
    // the call above, it runs out its five seconds and the record itself decides.
    ASSERT_TRUE(changed.wait(5000) || !list->record(0).remoteOnly);
    EXPECT_FALSE(list->record(0).remoteOnly);
    EXPECT_TRUE(list->index(0).data(AudioFileListModel::RemoteStatusRole).toString().isEmpty());
}

// A download that fails says so, and nothing plays.
TEST_F(RemoteSoundPlayTest, ADownloadThatFailsSaysSo) {
    const auto here = soundOnlyInTheStore(QStringLiteral("pad"), 0.5);
    // Refusing starts only now, because the setup above needs the store for its upload and its
    // first pass.
    storage.setDenyAll(true);

    AudioFileListModel* list = library.listModel();
    SyncedList synced(list, here, elsewhere.filePath(QStringLiteral("defaults.json")));
    test::ListRig<>& rig = synced.rig;
    LibrarySyncController& controller = synced.controller;
    QSignalSpy notices(&rig.actions, &LibraryActions::notice);
    rig.actions.togglePlayback(0);
    ASSERT_TRUE(notices.wait(10000));
    // The first argument of the first emission, unpacked from its QVariant.
    const auto notice = notices.first().first().value<LibraryActions::Notice>();
    EXPECT_TRUE(notice.failure);
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(notice.text.startsWith(u"Could not download pad: ")) << notice.text.toStdString();
    // The notice does not replace the card's own status: the failure has to be readable there too.
    EXPECT_EQ(controller.fetchStatus(list->record(0).url.toLocalFile()), u"Download failed");
    EXPECT_FALSE(rig.player.sounds().isPlaying(list->record(0).url.toLocalFile()));
}

} // namespace
} // namespace quorvel
