#pragma once

#include "core/GenerationRun.h"
#include "core/GenerationRuns.h"
#include "core/RunCardFeed.h"
#include "core/SoundLibraryModel.h"

#include <QObject>
#include <memory>
#include <stop_token>

namespace quorvel {

class AuthenticationViewModel;
class LibrarySyncController;

// What every window of the process shares while it runs: the library of the signed-in user
// (it follows the session: a new user's sounds are listed as they sign in) and the runs, on
// the service clients, sound folder and run journal it is given. One per process, owned by
// the shell; the windows' screens take it from there.
class Workspace : public QObject {
    Q_OBJECT

public:
    Workspace(AuthenticationViewModel& auth, GenerationRun::Services services,
              QObject* parent = nullptr);
    // The real clients, the user's sound folder and run journal.
    explicit Workspace(AuthenticationViewModel& auth, QObject* parent = nullptr);
    ~Workspace() override;

    SoundLibraryModel& library() { return m_library; }
    GenerationRuns& runs() { return m_runs; }
    // The sync of the signed-in user's library with the auth project's Storage (made by the
    // real workspace only, for a user with a stored session); null while there is none.
    LibrarySyncController* librarySync() const { return m_sync.get(); }

    // Finishes, in the background, the runs that a crash or a kill interrupted (their stems go
    // to the users who started them; the library shows them as they are stored), and queues
    // the runs that were waiting their turn again, in their order. Returns the task's stop.
    std::stop_source resumeInterruptedRuns();

signals:
    // librarySync() is another one now (a user signed in or out).
    void librarySyncChanged();

private:
    void followSessionForSync();

    AuthenticationViewModel& m_auth;
    SoundLibraryModel m_library;
    GenerationRuns m_runs;
    // The runs' cards in the library follow the runs.
    RunCardFeed m_cards;
    QString m_folder;
    std::unique_ptr<LibrarySyncController> m_sync;
};

} // namespace quorvel
