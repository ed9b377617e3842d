/*
 * Ties the library and the runs to the account session. The constructor hands the session's
 * address to the library, now and on each change, and interrupted runs are finished on a
 * background task whose result comes back to refresh the library.
 */
#include "app/Workspace.h"

#include "accounts/AuthenticationViewModel.h"
#include "core/RunResumer.h"
#include "platform/BackgroundTasks.h"
#include "services/DefaultGeneratorModel.h"

namespace quorvel {

// The library takes its part of `services` before the rest is moved into the runs; the members'
// declaration order guarantees that.
Workspace::Workspace(AuthenticationViewModel& auth, GenerationRun::Services services,
                     QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_library(services.library)
    , m_runs(std::move(services), m_library) {
    // The signal tells only of later changes, so the present address is set here.
    m_library.setUserEmail(m_auth.currentUserEmail());
    connect(&m_auth, &AuthenticationViewModel::currentUserEmailChanged, this,
            [this] { m_library.setUserEmail(m_auth.currentUserEmail()); });
}

Workspace::Workspace(AuthenticationViewModel& auth, QObject* parent)
    : Workspace(auth, defaultRunServices(), parent) {
}

Workspace::~Workspace() = default;

std::stop_source Workspace::resumeInterruptedRuns() {
    // The folder watch shows the stems as they land; a last read makes sure of them.
    return platform::BackgroundTasks::run(
        this,
        [services = m_runs.services()](std::stop_token stop) {
            return RunResumer(services).resumeDeadRuns(stop);
        },
        [this](const QList<RunResumer::Outcome>& outcomes) {
            // One stored stem in any outcome is enough; an empty list asks for no refresh.
            const bool stored = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) {
                return !o.result.stored.isEmpty();
            });
            if (stored)
                m_library.refreshSoon();
        });
}

} // namespace quorvel
