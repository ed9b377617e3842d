#include "app/Workspace.h"

#include "accounts/AuthClient.h"
#include "accounts/AuthenticationViewModel.h"
#include "core/LibrarySyncController.h"
#include "core/RunResumer.h"
#include "platform/BackgroundTasks.h"
#include "services/DefaultGeneratorModel.h"
#include "services/DefaultLibrarySync.h"

namespace quorvel {

Workspace::Workspace(AuthenticationViewModel& auth, GenerationRun::Services services,
                     QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_library(services.library)
    , m_runs(std::move(services), m_library)
    , m_cards(m_runs, m_library)
    , m_folder(m_library.storage().folder()) {
    m_library.setUserEmail(m_auth.currentUserEmail());
    connect(&m_auth, &AuthenticationViewModel::currentUserEmailChanged, this,
            [this] { m_library.setUserEmail(m_auth.currentUserEmail()); });
    // Signed in, the screens are built before the address is announced: the listing of the
    // session's user starts first, on its worker, so the library's first cards do not wait for
    // the screens to be built. (This connection comes before any window's.)
    connect(&m_auth, &AuthenticationViewModel::isAuthenticatedChanged, this, [this] {
        const auto client = m_auth.authClient();
        const auto stored = client ? client->storedSession() : std::nullopt;
        if (m_auth.isAuthenticated() && stored && stored->user.email)
            m_library.setUserEmail(stored->user.email);
    });
}

Workspace::Workspace(AuthenticationViewModel& auth, QObject* parent)
    : Workspace(auth, defaultRunServices(), parent) {
    followSessionForSync();
    connect(&m_auth, &AuthenticationViewModel::currentUserEmailChanged, this,
            &Workspace::followSessionForSync);
    // A stored sound goes up with the next pass, which starts now.
    connect(&m_runs, &GenerationRuns::finished, this, [this] {
        if (m_sync)
            m_sync->syncNow();
    });
}

Workspace::~Workspace() = default;

void Workspace::followSessionForSync() {
    const auto client = m_auth.authClient();
    const auto stored = client ? client->storedSession() : std::nullopt;
    const auto email = m_auth.currentUserEmail();
    const auto url = AuthenticationViewModel::getSupabaseURL();
    const auto key = AuthenticationViewModel::getSupabaseKey();
    std::unique_ptr<LibrarySync> sync;
    if (m_auth.isAuthenticated() && email && stored && stored->user.email == email && url && key)
        sync = makeLibrarySync(
            *url, *key, stored->user.id, *email,
            [client](bool renew, const std::stop_token& stop) {
                return client->accessToken(renew, stop);
            },
            m_folder);
    m_sync.reset();
    if (sync) {
        m_sync = std::make_unique<LibrarySyncController>(std::move(sync), LibrarySyncSwitch());
        // Sounds fetched by a pass show at once, not only when the folder watch fires.
        connect(m_sync.get(), &LibrarySyncController::passFinished, this,
                [this](const LibrarySync::Summary& summary) {
                    if (summary.downloaded + summary.trashedHere + summary.renamed > 0)
                        m_library.refreshSoon();
                });
    }
    emit librarySyncChanged();
}

std::stop_source Workspace::resumeInterruptedRuns() {
    // The runs a dead process left waiting join this queue, in their order.
    m_runs.resumeWaitingRuns();
    // The folder watch shows the stems as they land; a last read makes sure of them.
    return platform::BackgroundTasks::run(
        this,
        [services = m_runs.services()](std::stop_token stop) {
            return RunResumer(services).resumeDeadRuns(stop);
        },
        [this](const QList<RunResumer::Outcome>& outcomes) {
            const bool stored = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) {
                return !o.result.stored.isEmpty();
            });
            if (stored)
                m_library.refreshSoon();
        });
}

} // namespace quorvel
