#pragma once

#include "core/AudioFile.h"
#include "core/RunCard.h"
#include "core/SoundLibrary.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace quorvel {

// The library of the signed-in user as every window of the process shows it: the records of
// the sound folder, newest first, with the placeholders of the runs in progress on top. The
// application owns one and hands it to every window, so a sound stored, deleted or created
// in one window shows in all of them.
//
// Every change is announced per row (one insertion or removal a row) and a listing asked for
// with `reload` replaces the whole list at once (one reset); list models follow these signals
// without a copy of the records. The folder is watched: a sound stored or deleted by another
// process (the companion, another Quorvel) is merged in row by row shortly after. The lengths
// of the sounds are read from their file headers on a worker as soon as their records arrive.
// Lives on the main thread; the listings and the length reading run on workers.
class SoundLibraryModel : public QObject {
    Q_OBJECT

public:
    // How long the folder must stay quiet before a change is read: a run writes two files a
    // stem, and a burst of changes is read once.
    static constexpr int defaultSettleMilliseconds = 200;

    explicit SoundLibraryModel(SoundLibrary storage = SoundLibrary(), QObject* parent = nullptr);
    ~SoundLibraryModel() override;

    const SoundLibrary& storage() const { return m_storage; }
    const QList<AudioFile>& records() const { return m_records; }
    const std::optional<QString>& userEmail() const { return m_userEmail; }
    bool isLoading() const { return m_loading; }

    // Whose sounds are listed; a different value reloads the list (also from or to nobody).
    void setUserEmail(const std::optional<QString>& email);
    // Reads the folder again on a worker and replaces the list with what it holds, keeping
    // the placeholders of the runs in progress and the records added meanwhile.
    void reload();
    // Reads the folder soon and merges the difference in row by row (the folder watch).
    void refreshSoon();

    // The card of a run in progress, for the windows of `userEmail` only: the run counts at
    // once, its card joins the list on top on the next turn of the event loop and stays until
    // `removePlaceholder` with its id. Placeholders are told apart by their ids, never by text.
    void addPlaceholder(const AudioFile& placeholder, const std::optional<QString>& userEmail);
    void removePlaceholder(const QUuid& id);
    // The stage a run's placeholder names ("Generating", "Separating", ...); empty until the
    // run has announced one.
    void setPlaceholderStage(const QUuid& id, const QString& stage);
    QString placeholderStage(const QUuid& id) const { return m_runCards.value(id).stage; }
    // What the card of a run says besides its prompt (see RunCard); `update` changes it in
    // place and the card is announced as changed.
    RunCard runCard(const QUuid& id) const { return m_runCards.value(id); }
    void updateRunCard(const QUuid& id, const std::function<void(RunCard&)>& update);
    // The card of a run that ended with `error` stays where it stood, without its run, until
    // dismissed (the run's placeholder must have been removed this turn of the event loop,
    // which is when its run reports its end). False when there is no such card.
    bool keepEndedRun(const QUuid& id, const QString& error);
    void dismissEndedRun(const QUuid& id);
    bool isEndedRun(const QUuid& id) const { return m_endedRuns.contains(id); }
    bool isPlaceholder(const AudioFile& record) const { return m_placeholders.contains(record.id); }
    // Whether a run of the listed user is in progress.
    bool hasRunInProgress() const;

    // A stem this process has just stored: added on top of the stored sounds (under the
    // cards of runs in progress) when it is the listed user's and not listed yet.
    void addStored(const AudioFile& record);
    // Removes the sound from the list and its files from the folder.
    void deleteAudioFile(const AudioFile& record);
    // Removes the sound from the list and moves its files to the trash (removing them where
    // there is none); what comes back can be put back with restoreAudioFile.
    std::optional<TrashedSound> trashAudioFile(const AudioFile& record);
    // Puts a trashed sound's files back; its card returns with the next look at the folder,
    // which this asks for. False when the files could not be put back.
    bool restoreAudioFile(const TrashedSound& trashed);

    // The length of a sound in seconds, once read (or learnt while playing).
    std::optional<double> duration(const QUrl& url) const;
    void setDuration(const QUrl& url, double seconds);
    // The lengths known: a shared copy.
    QHash<QUrl, double> durations() const { return m_durations; }

signals:
    // Each pair around its change of `records`; `changed` follows every change.
    void aboutToBeInserted(int row);
    void inserted(int row);
    void aboutToBeRemoved(int row);
    void removed(int row);
    void aboutToBeReset();
    void wasReset();
    void changed();
    // The placeholder at `row` names a new stage, or its run card changed otherwise.
    void placeholderStageChanged(int row);
    // `hasRunInProgress` may have changed.
    void runsChanged();
    // The listing asked for with `reload` has landed, or failed and left the list as it was.
    void loaded();
    // The records at `rows` changed in place (the audio of a sound only in the store came).
    void recordsChanged(const QList<int>& rows);
    // Lengths were learnt; `rows` are where their records stand now.
    void durationsLearnt(const QList<int>& rows);
    // Every listed file's length has been read (or found unreadable).
    void lengthsSettled();

private:
    void startListing(bool merge);
    // Whether the listing `number` is the one asked for last (it then ends the loading).
    bool landed(quint64 number);
    void settleListing(bool announce);
    void replaceWith(const QList<AudioFile>& files);
    void mergeIn(const SoundLibrary::FolderChanges& changes);
    void insertAt(int row, const AudioFile& record);
    void removeAt(int row);
    void watchFolder();
    void learnLengths();

    SoundLibrary m_storage;
    QList<AudioFile> m_records;
    std::optional<QString> m_userEmail;
    // The placeholders of runs in progress, with the users they belong to.
    QHash<QUuid, std::optional<QString>> m_placeholders;
    QList<AudioFile> m_placeholderRecords;
    QHash<QUuid, RunCard> m_runCards;
    // Cards of runs that ended with an error (placeholders without a run).
    QSet<QUuid> m_endedRuns;
    // The placeholders removed last, where they stood, for keepEndedRun.
    struct Removed {
        AudioFile record;
        std::optional<QString> user;
        RunCard card;
        int row = -1;
    };
    QList<Removed> m_justRemoved;

    quint64 m_listings = 0;
    bool m_loading = false;
    bool m_refreshAgain = false;
    // Records added while a listing runs: the listing may not have seen them yet.
    QSet<QUrl> m_addedDuringListing;

    QFileSystemWatcher m_watcher;
    QTimer m_settle;

    QHash<QUrl, double> m_durations;
    // Files whose length was asked for (read or not): never asked twice.
    QSet<QUrl> m_lengthsAsked;
    bool m_learning = false;
};

} // namespace quorvel
