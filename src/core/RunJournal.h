#pragma once

#include "core/RunRequest.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The journal of runs in progress, one small file per run in the user's state folder
// (~/.local/state/Quorvel, or $XDG_STATE_HOME/Quorvel), so that a run whose process died
// (a crash, kill -9, a power cut) can be found and finished later: its predictions are paid
// for as soon as the service has created them. Each entry is written atomically with
// permissions 0600 and is locked (an flock on a lock file beside it) while a process works
// on it; the lock goes with the process, however it ends, so an entry whose lock can be
// taken belongs to a dead run, and no run is resumed twice at once.
class RunJournal {
public:
    struct Entry {
        // An entry's stage is waiting (queued behind the runs in flight: nothing was sent for
        // it yet), generating or separating (a prediction to follow); the later ones are only
        // announced to the run's watchers as they start.
        enum class Stage { waiting, generating, separating, measuring, looping, storing };

        QString runId;
        QDateTime started;
        // What the run asks for, so that a resumed run asks for the same (its keys are those
        // of RunRequest::toJson, beside the entry's own).
        RunRequest request;
        Stage stage = Stage::generating;
        // The prediction of the current stage; empty while its creation is only intended.
        QString predictionId;
        // What the creation request of the current stage sends (a `PredictionIntent`),
        // written before it is sent and kept until the service has answered with the
        // prediction's identifier: an entry with an intent and no identifier is a run whose
        // creation may or may not have reached the service, to be looked up there.
        QJsonObject intent;
        // How many times the run was taken up again after it ended unfinished.
        int resumes = 0;
        // The run's copy of the generated sound in the process's download folder, once named.
        QString temporaryCopy;
        // The stems already stored, as raw values, and the audio file a stem is being put
        // into place as (to tell after a crash whether that stem made it).
        QStringList stored;
        QString pendingStem;
        QString pendingPath;
        // What the run has learnt of where its stems come from (a sidecar's provenance keys),
        // so that a resumed run stores the same.
        QJsonObject provenance;

        QByteArray toJson() const;
        static std::optional<Entry> fromJson(const QByteArray& json);
        // The stage's name in an entry and in the companion's listing: "waiting",
        // "generating", "separating", "measuring", "looping" or "storing".
        static QString stageName(Stage stage);
    };

    // An entry this process holds: the lock is kept while the handle lives. Destroying the
    // handle without `remove` leaves the entry on disk for a later resume.
    class Handle {
    public:
        ~Handle();
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

        Entry& entry() { return m_entry; }
        // Writes the entry as it now stands; false (after one diagnostic line) on failure.
        bool save();
        // Removes the entry and its lock: the run has ended.
        void remove();

    private:
        friend class RunJournal;
        Handle(QString folder, Entry entry, int lockDescriptor);
        QString m_folder;
        Entry m_entry;
        int m_lock;
        bool m_removed = false;
    };

    explicit RunJournal(QString folder = defaultFolder());

    // "Quorvel" in $XDG_STATE_HOME, else in ~/.local/state.
    static QString defaultFolder();
    const QString& folder() const { return m_folder; }

    // Writes a new entry and locks it; no value (after one diagnostic line) when the folder
    // or the entry cannot be written: the run then goes on without a journal.
    std::unique_ptr<Handle> begin(Entry entry) const;

    // An entry of a dead run that is not taken up: it is moved aside under a name no resume
    // takes up ("unreadable-" or "refused-" before its own), never deleted, and the user is
    // told in one diagnostic line.
    struct SetAside {
        enum class Why {
            // It does not read as an entry (truncated by a crash or a full disk).
            unreadable,
            // Its texts are not ones the composer could have sent (see
            // RunRequest::followsTextRules): nothing is sent for it.
            refused,
        };
        Why why = Why::unreadable;
        // Where it is kept now.
        QString path;
        // When it was last written: a run writes its entry as its generation is about to be
        // created and again at every stage, so its predictions were made around then.
        QDateTime written;
    };

    // Which entries of dead runs a claim takes: those with work on the service to follow
    // (generating, separating), or those that were still waiting their turn.
    enum class Claim { inFlight, waiting };

    // Locks and returns the `which` entries of dead runs, oldest first (a queue's waiting runs
    // in their order). The entries that are not taken up are set aside, and added to
    // `setAside` when given.
    std::vector<std::unique_ptr<Handle>> claimDeadRuns(QList<SetAside>* setAside = nullptr,
                                                       Claim which = Claim::inFlight) const;

    // Every readable entry, live or dead, oldest first, and whether a process holds it now.
    struct Listed {
        Entry entry;
        bool live = false;
    };
    QList<Listed> list() const;

    // The run identifiers and temporary copies of every entry, live or dead.
    struct Known {
        QStringList runIds;
        QStringList temporaryCopies;
    };
    Known known() const;

private:
    QString entryPath(const QString& runId) const;
    QString m_folder;
};

} // namespace quorvel
