/*
 * Runs one sync pass between the local library and the account's storage, reports where sync
 * stands, or flips the switch for this computer. The switch is handled first and needs no account;
 * the status and the pass both need a stored session, from which the library sync is built. The
 * pass runs as a background task while an event loop here waits for its end or for an interrupt.
 * Results go to standard output, and progress and problems to standard error, so --json output
 * stays parseable.
 */
#include "SyncCommand.h"

#include "Commands.h"
#include "InterruptWatcher.h"
#include "TableText.h"
#include "accounts/AuthClient.h"
#include "accounts/AuthenticationViewModel.h"
#include "core/LibrarySyncSwitch.h"
#include "core/SoundLibrary.h"
#include "platform/BackgroundTasks.h"
#include "services/DefaultLibrarySync.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace quorvel::cli {

namespace {

// Also called from the pass's progress callback while the main thread waits, so it keeps no shared
// stream: each call makes its own and flushes it.
void printError(const QString& line) {
    QTextStream(stderr) << terminalText(line) << Qt::endl;
}

// The status text is worked out from the outcome and the waiting count; the other values are
// copied as they are. Scripts should compare "outcome", since "status" is a sentence for people.
QJsonObject summaryJson(const LibrarySync::Summary& summary) {
    return {{QStringLiteral("outcome"), summary.outcome},
            {QStringLiteral("status"), LibrarySync::statusText(summary.outcome, summary.waiting)},
            {QStringLiteral("detail"), summary.detail},
            {QStringLiteral("uploaded"), summary.uploaded},
            {QStringLiteral("downloaded"), summary.downloaded},
            {QStringLiteral("removed_remotely"), summary.removedRemotely},
            {QStringLiteral("trashed_here"), summary.trashedHere},
            {QStringLiteral("renamed"), summary.renamed},
            {QStringLiteral("retried"), summary.retried},
            {QStringLiteral("waiting"), summary.waiting}};
}

void printJson(const QJsonObject& object) {
    QTextStream(stdout) << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace

// The four flags are declared without values, and sync() looks them up by these same names. That
// --off and --on exclude each other is checked there, not here.
CommandSpec syncCommandSpec() {
    return {QStringLiteral("sync"),
            QStringLiteral("[--status] [--json] [--off | --on]"),
            QStringLiteral("Sync your library with your account's storage"),
            {},
            {},
            {QStringLiteral("status"), QStringLiteral("json"), QStringLiteral("off"),
             QStringLiteral("on")},
            QStringLiteral(
                "One pass: uploads the sounds only here, fetches the sounds only in your\n"
                "account's storage (sidecars first, then the audio newest first), moves\n"
                "sounds deleted elsewhere to the trash and removes the remote copy of sounds\n"
                "deleted here once the undo time is over. Progress goes to standard error.\n"
                "  --status  where sync stands, from this computer's journal; nothing is sent\n"
                "  --json    the summary (or the status) as a JSON object\n"
                "  --off     turn sync off on this computer; --on turns it back on\n"
                "Exit 1 when the pass did not end synced (offline, refused, failed).")};
}

// The order of the branches decides what wins: --off or --on returns before --status is looked at,
// and --status returns before the switch can refuse a pass.
int sync(const ParsedCommand& command) {
    const bool json = command.has(QStringLiteral("json"));
    if (command.has(QStringLiteral("off")) || command.has(QStringLiteral("on"))) {
        if (command.has(QStringLiteral("off")) && command.has(QStringLiteral("on"))) {
            printError(QStringLiteral("--off and --on cannot be given together"));
            return usageError;
        }
        // Exactly one of the two flags is present by now, so asking for "on" gives the new value:
        // --on writes true and --off writes false.
        if (!LibrarySyncSwitch().setOn(command.has(QStringLiteral("on")))) {
            printError(QStringLiteral("Could not write the setting to ") +
                       platform::KeyValueStore::standardFilePath());
            return failure;
        }
        return success;
    }

    // The stored session names the user without asking the network: sync works offline.
    const auto session = std::make_unique<AuthenticationViewModel>();
    const auto client = session->authClient();
    // The client may be null, so it is guarded here and tested just below. That test comes before
    // the one for a session, so a missing setup is not reported as being signed out.
    const auto stored = client ? client->storedSession() : std::nullopt;
    if (!client) {
        printError(QStringLiteral("Signing in is not set up: ") +
                   AuthenticationViewModel::configurationProblem());
        return failure;
    }
    // A session without an email is treated as signed out, because the email is dereferenced when
    // the library sync is made.
    if (!stored || !stored->user.email) {
        printError(QStringLiteral("Not signed in; run quorvel-cli sign-in --email ADDR first"));
        return usageError;
    }
    // The URL and key are dereferenced without a check of their own, so this must stay after the
    // client test. The token callback holds its own copy of the client and passes on the stop
    // token, so a token request can be told to stop as well.
    const auto library = makeLibrarySync(
        *AuthenticationViewModel::getSupabaseURL(), *AuthenticationViewModel::getSupabaseKey(),
        stored->user.id, *stored->user.email,
        [client](bool renew, const std::stop_token& stop) {
            return client->accessToken(renew, stop);
        },
        SoundLibrary::defaultFolder());
    if (!library) {
        printError(QStringLiteral("The account's user id cannot name a folder; sync is not "
                                  "possible for it"));
        return failure;
    }
    // Read before the status branch, which must be able to report "off" instead of refusing to
    // run.
    const bool on = LibrarySyncSwitch().isOn();

    if (command.has(QStringLiteral("status"))) {
        const auto last = SyncJournal(library->journalPath()).lastPass();
        const int waiting = library->waitingChanges();
        // The switch outranks the journal: with sync off after a synced pass the outcome is "off",
        // while last_pass still gives the time of that pass. "never" means that the journal holds
        // no pass.
        const QString outcome = !on    ? QStringLiteral("off")
                                : last ? last->outcome
                                       : QStringLiteral("never");
        const QString status = LibrarySync::statusText(outcome, waiting);
        if (json) {
            // With no earlier pass, last_pass and detail are empty strings, not null.
            printJson(
                {{QStringLiteral("outcome"), outcome},
                 {QStringLiteral("status"), status},
                 {QStringLiteral("waiting"), waiting},
                 {QStringLiteral("last_pass"), last ? last->at.toString(Qt::ISODate) : QString()},
                 {QStringLiteral("detail"), last ? last->message : QString()}});
        } else {
            QTextStream(stdout) << terminalText(status) << Qt::endl;
        }
        return success;
    }
    // Asking for a pass while sync is off ends in failure, so a script does not take it for a
    // completed sync.
    if (!on) {
        printError(LibrarySync::statusText(QStringLiteral("off"), 0) +
                   QStringLiteral("; quorvel-cli sync --on turns it on"));
        return failure;
    }

    // The task holds library by reference, so library must outlive it; the call to result() below
    // waits for the task before this function can return.
    auto started = platform::BackgroundTasks::run([&library](std::stop_token stop) {
        return library->runPass(stop, [](const LibrarySync::Progress& step) {
            printError(LibrarySync::progressText(step) + QStringLiteral(": ") + step.name);
        });
    });
    QEventLoop loop;
    QFutureWatcher<LibrarySync::Summary> watcher;
    // Connected before setFuture(), so the end of the pass cannot be missed.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    InterruptWatcher interrupts;
    // An interrupt only asks the pass to stop. The loop keeps running until the pass has really
    // ended, and result() then tells how.
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop,
                     [&started](int) { started.stop.request_stop(); });
    watcher.setFuture(started.future);
    // The watcher reports through this thread's event loop, so a pass that ends between this check
    // and exec() still makes the loop quit.
    if (!started.future.isFinished())
        loop.exec();
    LibrarySync::Summary summary;
    try {
        // An exception thrown inside the pass comes out here, on the main thread.
        summary = started.result();
    } catch (const platform::Cancelled&) {
        printError(QStringLiteral("Stopped; what was not done waits for the next pass"));
        return interrupted;
    } catch (const platform::Failure& failure) {
        printError(failure.description());
        // The exception's name hides the plain failure code inside this block, hence the qualified
        // one.
        return ExitCode::failure;
    }
    if (json) {
        printJson(summaryJson(summary));
    } else {
        QTextStream(stdout)
            << terminalText(QStringLiteral("%1 (uploaded %2, downloaded %3, removed "
                                           "remotely %4, trashed here %5, renamed %6)")
                                .arg(LibrarySync::statusText(summary.outcome, summary.waiting))
                                .arg(summary.uploaded)
                                .arg(summary.downloaded)
                                .arg(summary.removedRemotely)
                                .arg(summary.trashedHere)
                                .arg(summary.renamed))
            << Qt::endl;
        if (summary.retried > 0)
            printError(QStringLiteral("%1 requests sent again: the storage was busy")
                           .arg(summary.retried));
    }
    // Printed with --json as well, where it repeats the object's "detail" on standard error.
    if (!summary.detail.isEmpty())
        printError(summary.detail);
    // Any outcome other than "synced" gives a failing exit code, even when some sounds were moved
    // and counted above.
    return summary.outcome == u"synced" ? success : ExitCode::failure;
}

} // namespace quorvel::cli
