/*
 * A signal's number travels as one byte through a socket pair, from the handler to a notifier that
 * emits it from the event loop. The pair is shared by the whole process, so watchers must not
 * overlap.
 */
#include "InterruptWatcher.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::cli {

namespace {
int pipeEnds[2] = {-1, -1};

void onSignal(int signal) {
    const char byte = static_cast<char>(signal);
    // Only async-signal-safe work here: one write to the pipe.
    [[maybe_unused]] const auto written = ::write(pipeEnds[0], &byte, 1);
}
} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent)
    : QObject(parent) {
    // On failure no handlers are installed, so the signals keep their earlier behaviour.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(pipeEnds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(pipeEnds[1], &byte, 1) == 1)
            emit interrupted(byte);
    });
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Restarts many system calls a signal would otherwise fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool InterruptWatcher::isPersonsStop(int signal) {
    return signal == SIGINT;
}

InterruptWatcher::~InterruptWatcher() {
    // Handlers go first, so that later signals cannot write to a closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    m_notifier.reset();
    for (int& end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace quorvel::cli
