/*
 * Carries out the commands of quorvel-cli: signing in and out, making sounds, and listing,
 * deleting and trimming them. runCommand() picks a function by the spec's name; that function
 * checks its options before it waits for the session, if it needs an account at all. Asynchronous
 * work is turned into straight-line code by local event loops, so a QCoreApplication has to exist.
 * Results go to standard output, progress and errors to standard error, and the return value is an
 * exit code.
 */
#include "Commands.h"

#include "InterruptWatcher.h"
#include "PasswordPrompt.h"
#include "RenderCommand.h"
#include "ResumeCommand.h"
#include "RunsCommand.h"
#include "SyncCommand.h"
#include "TableText.h"
#include "accounts/AuthenticationViewModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/GenerationRuns.h"
#include "core/RunRequest.h"
#include "core/SoundSidecar.h"
#include "platform/AwaitFuture.h"
#include "platform/Pause.h"
#include "services/DefaultGeneratorModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace quorvel::cli {

namespace {

// One stream for the whole file, so that its buffered text keeps its order; a second stream on
// stdout would have a buffer of its own.
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// Every line goes through terminalText: messages carry the services' texts, and prompts and
// paths the user's and the library's.
void printError(const QString& line) {
    // Qt::endl also flushes, so a progress line shows at once and not when the buffer fills.
    err() << terminalText(line) << Qt::endl;
}

void printResult(const QString& line) {
    out() << terminalText(line) << Qt::endl;
}

} // namespace

// Gives a session whose start-up check is over, so callers can ask isAuthenticated() straight
// away. Whether anybody is signed in is left to them.
std::unique_ptr<AuthenticationViewModel> checkedSession() {
    auto session = std::make_unique<AuthenticationViewModel>();
    if (session->isCheckingSession()) {
        QEventLoop loop;
        QObject::connect(session.get(), &AuthenticationViewModel::sessionCheckFinished, &loop,
                         &QEventLoop::quit);
        // Asked again after connecting: if the check ended in the meantime, its signal is gone and
        // exec() would never return.
        if (session->isCheckingSession())
            loop.exec();
    }
    return session;
}

// Returns the signed-in address, or prints one line with the cause and sets `exitCode`, which
// stays untouched on success. The causes are tried from the most basic one: signing in not set up,
// then a check that failed, then simply nobody signed in. The first two give `failure`, the last
// `usageError` with the command to run first.
std::optional<QString> requireSignedIn(const AuthenticationViewModel& session, int& exitCode) {
    if (session.isAuthenticated() && session.currentUserEmail())
        return session.currentUserEmail();
    if (!session.isConfigured()) {
        printError(QStringLiteral("Signing in is not set up: ") +
                   AuthenticationViewModel::configurationProblem());
        exitCode = ExitCode::failure;
        return std::nullopt;
    }
    // This optional hides the exit code of the same name, hence the ExitCode:: below.
    if (const auto& failure = session.sessionCheckFailure()) {
        printError(*failure);
        exitCode = ExitCode::failure;
        return std::nullopt;
    }
    printError(QStringLiteral("Not signed in; run quorvel-cli sign-in --email ADDR first"));
    exitCode = usageError;
    return std::nullopt;
}

namespace {

// No value and an empty password are the same to signInOrUp(), which refuses both. The text is
// passed on untrimmed, unlike the address.
std::optional<QString> readPassword(const ParsedCommand& command) {
    if (command.has(QStringLiteral("password-stdin")))
        return readLineFromStandardInput();
    return readPasswordFromTerminal(QStringLiteral("Password: "));
}

// Both commands run the same steps and differ only in the call made on the session. The address
// and the password are checked before the session is created, so a usage error costs no session
// check. Bad input gives `usageError`, a refusal `failure`.
int signInOrUp(const ParsedCommand& command, bool signUp) {
    const QString email = command.value(QStringLiteral("email")).value_or(QString()).trimmed();
    if (email.isEmpty() || !email.contains(u'@')) {
        printError(QStringLiteral("--email needs an e-mail address, e.g. --email ada@example.com"));
        return usageError;
    }
    const auto password = readPassword(command);
    if (!password || password->isEmpty()) {
        printError(QStringLiteral("No password given; type it at the prompt or pass one line on "
                                  "standard input with --password-stdin"));
        return usageError;
    }
    auto session = checkedSession();
    if (!session->isConfigured()) {
        printError(QStringLiteral("Signing in is not set up: ") +
                   AuthenticationViewModel::configurationProblem());
        return failure;
    }
    const auto problem = platform::awaitFuture(signUp ? session->signUp(email, *password)
                                                      : session->signIn(email, *password));
    // The call's own result decides: somebody else may be signed in already, and a sign-up
    // that awaits the confirmation of the address ends without failure but signs nobody in.
    const auto refusal = problem ? problem : session->errorMessage();
    // All three have to hold before success is reported; the address printed is the session's, not
    // the one typed.
    if (!refusal && session->isAuthenticated() && session->currentUserEmail()) {
        printResult(*session->currentUserEmail());
        return success;
    }
    // Falls back to "Not signed in" when nothing was refused and yet nobody is signed in, as after
    // a sign-up that awaits its confirmation.
    printError(refusal.value_or(QStringLiteral("Not signed in")));
    return failure;
}

int signOut() {
    auto session = checkedSession();
    if (const auto failure = platform::awaitFuture(session->signOut())) {
        printError(*failure);
        return ExitCode::failure;
    }
    return success;
}

// Unlike requireSignedIn() it answers a question, so "Not signed in" gives `failure` and not
// `usageError`. The address goes to standard output, the reasons for having none to standard
// error.
int whoami() {
    const auto session = checkedSession();
    if (session->isAuthenticated() && session->currentUserEmail()) {
        printResult(*session->currentUserEmail());
        return success;
    }
    if (!session->isConfigured())
        printError(QStringLiteral("Signing in is not set up: ") +
                   AuthenticationViewModel::configurationProblem());
    else
        printError(session->sessionCheckFailure().value_or(QStringLiteral("Not signed in")));
    return failure;
}

// The checked values of --bpm, --key and --stems. `key` without a value means that none was asked
// for; `stems` holds no duplicates and never `mix`.
struct GenerateChoices {
    int bpm = 120;
    std::optional<MusicalKey> key;
    QList<StemType> stems;
};

std::optional<GenerateChoices> readGenerateChoices(const ParsedCommand& command) {
    GenerateChoices choices;
    if (const auto text = command.value(QStringLiteral("bpm"))) {
        bool ok = false;
        choices.bpm = text->toInt(&ok);
        // Both ends count: 60 and 200 pass, 59 and 201 do not. toInt() refuses "120.5" and clears
        // `ok`.
        if (!ok || choices.bpm < 60 || choices.bpm > 200) {
            printError(
                QStringLiteral("Bad --bpm %1; accepted: a whole number from 60 to 200").arg(*text));
            return std::nullopt;
        }
    }
    if (const auto text = command.value(QStringLiteral("key"))) {
        choices.key = MusicalKey::fromRawValue(*text);
        // A key that was given but not recognised is an error, and not the same as no key; the
        // line lists the accepted names.
        if (!choices.key) {
            QStringList names;
            for (const MusicalKey key : MusicalKey::allCases())
                names.append(key.rawValue());
            printError(QStringLiteral("Bad --key %1; accepted: %2").arg(*text, names.join(u' ')));
            return std::nullopt;
        }
    }
    // The default is spelled as an option's value, so it runs through the same loop as a typed
    // list.
    const QString stems =
        command.value(QStringLiteral("stems")).value_or(QStringLiteral("vocals,drums,bass,other"));
    for (const QString& name : stems.split(u',')) {
        const auto stem = StemType::fromRawValue(name.trimmed());
        // `mix` is a real stem type but not a choice here; --keep-mix asks for it.
        if (!stem || *stem == StemType::mix) {
            printError(QStringLiteral("Bad --stems %1; accepted: a comma list of vocals, drums, "
                                      "bass, other")
                           .arg(stems));
            return std::nullopt;
        }
        // generate() toggles each entry on the model, so a repeated stem would be toggled twice:
        // "drums,bass,drums" becomes drums, bass.
        if (!choices.stems.contains(*stem))
            choices.stems.append(*stem);
    }
    return choices;
}

// The composer's rules for the typed description: something to describe (not only white
// space) in at most 100 characters. One line saying what is wrong otherwise.
bool acceptDescription(const QString& text) {
    constexpr qsizetype maxCharacters = 100;
    // Only this test trims; the count below takes the text as typed, surrounding spaces included.
    if (text.trimmed().isEmpty()) {
        printError(QStringLiteral("TEXT is empty; describe the sound, e.g. \"dark techno\""));
        return false;
    }
    // The composer's editor takes tabs and line breaks (sent as spaces), nothing else that
    // would drive a terminal or reorder the text.
    if (holdsControl(text, QStringLiteral("\t\n"))) {
        printError(QStringLiteral("TEXT holds a control character (shown escaped: %1); accepted: "
                                  "letters, digits, punctuation, spaces, tabs and line breaks")
                       .arg(terminalText(text)));
        return false;
    }
    if (const qsizetype count = characterCount(text); count > maxCharacters) {
        printError(QStringLiteral("TEXT has %1 characters; accepted: at most %2")
                       .arg(count)
                       .arg(maxCharacters));
        return false;
    }
    return true;
}

// What --avoid, --seed and --again ask for, checked before anything is sent.
struct TakeChoices {
    QString avoid;
    std::optional<qint64> seed;
    // The stored sound to make again and its run's request.
    std::optional<AudioFile> again;
    // Set together with `again`, so generate() may read it once it has seen that `again` holds a
    // value.
    std::optional<RunRequest> againRequest;
};

// Checks the options in turn and stops at the first bad one with a line of its own. --again comes
// last because it reads the stored sound's sidecar; a bad --avoid or --seed is reported without
// touching a file.
std::optional<TakeChoices> readTakeChoices(const ParsedCommand& command) {
    TakeChoices choices;
    if (const auto text = command.value(QStringLiteral("avoid"))) {
        constexpr qsizetype maxCharacters = 100;
        if (text->trimmed().isEmpty()) {
            printError(QStringLiteral("--avoid is empty; say what to leave out, e.g. "
                                      "--avoid \"vocals\""));
            return std::nullopt;
        }
        // The same rules as the description's: a run's texts are checked again when it is
        // resumed, and one it could not pass there is never sent.
        if (holdsControl(*text, QStringLiteral("\t\n"))) {
            printError(QStringLiteral("--avoid holds a control character (shown escaped: %1); "
                                      "accepted: letters, digits, punctuation, spaces, tabs and "
                                      "line breaks")
                           .arg(terminalText(*text)));
            return std::nullopt;
        }
        if (const qsizetype count = characterCount(*text); count > maxCharacters) {
            printError(QStringLiteral("--avoid has %1 characters; accepted: at most %2")
                           .arg(count)
                           .arg(maxCharacters));
            return std::nullopt;
        }
        choices.avoid = *text;
    }
    if (const auto text = command.value(QStringLiteral("seed"))) {
        choices.seed = RunRequest::parseSeed(*text);
        if (!choices.seed) {
            printError(QStringLiteral("Bad --seed %1; accepted: a whole number from 0 to %2")
                           .arg(*text)
                           .arg(RunRequest::maxSeed));
            return std::nullopt;
        }
    }
    if (const auto path = command.value(QStringLiteral("again"))) {
        // These four and --loop below would contradict the stored request. --seed, --variations,
        // --jobs and --keep-mix stay allowed, as generate() applies them to that request.
        for (const QString& other : {QStringLiteral("bpm"), QStringLiteral("key"),
                                     QStringLiteral("stems"), QStringLiteral("avoid")}) {
            if (command.value(other)) {
                printError(QStringLiteral("--%1 cannot be given with --again, which asks for "
                                          "what the stored sound was made with")
                               .arg(other));
                return std::nullopt;
            }
        }
        if (command.has(QStringLiteral("loop"))) {
            printError(QStringLiteral("--loop cannot be given with --again, which asks for what "
                                      "the stored sound was made with"));
            return std::nullopt;
        }
        // The sidecar's path is derived from the absolute path, so a relative PATH is taken from
        // the working directory.
        const QFileInfo file(*path);
        const auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(file.absoluteFilePath()));
        choices.againRequest = sidecar ? RunRequest::again(*sidecar) : std::nullopt;
        if (!choices.againRequest) {
            printError(QStringLiteral("%1 cannot be made again: its sidecar (%2) is missing, "
                                      "does not say how it was made, or holds a text that could "
                                      "not be typed (too long, or with control characters)")
                           .arg(*path, SoundSidecar::pathFor(file.absoluteFilePath())));
            return std::nullopt;
        }
        AudioFile sound;
        sound.url = QUrl::fromLocalFile(file.absoluteFilePath());
        sound.fileName = file.fileName();
        choices.again = sound;
    }
    return choices;
}

} // namespace

// Reads --variations and --jobs, which share one rule: a whole number from 1 to the largest number
// of runs allowed at once. An option not given keeps the default of QueueChoices; a bad value for
// either drops both.
std::optional<QueueChoices> readQueueChoices(const ParsedCommand& command) {
    QueueChoices choices;
    for (const auto& [name, target] : {std::pair{QStringLiteral("variations"), &choices.variations},
                                       std::pair{QStringLiteral("jobs"), &choices.jobs}}) {
        const auto text = command.value(name);
        if (!text)
            continue;
        bool ok = false;
        *target = text->toInt(&ok);
        if (!ok || *target < 1 || *target > GenerationRuns::largestMaxInFlight) {
            printError(QStringLiteral("Bad --%1 %2; accepted: a whole number from 1 to %3")
                           .arg(name, *text)
                           .arg(GenerationRuns::largestMaxInFlight));
            return std::nullopt;
        }
    }
    return choices;
}

// Starts the runs through `startRuns` and blocks until none of them is in progress. The signal
// handlers print and keep tallies (`stored`, `missing`, `failed`, `cancelled`); the exit code is
// worked out from these after the loop, in order of weight: a stop that cancelled a run, an error,
// nothing stored at all, a missing stem.
int runQueue(GenerationRuns& runs, int jobs, const std::function<QList<QUuid>()>& startRuns) {
    runs.setMaxInFlight(jobs);
    QHash<QUuid, QString> prefixes;
    // Runs without an entry get an empty string, so a single run's lines carry no prefix.
    auto prefix = [&prefixes](const QUuid& run) { return prefixes.value(run); };
    int stored = 0;
    QStringList missing;
    bool stopped = false;
    bool cancelled = false;
    bool failed = false;
    QEventLoop loop;
    // The handlers are connected before startRuns() is called, so signals sent while the runs are
    // being started are not missed.
    QObject::connect(&runs, &GenerationRuns::stageStarted,
                     [&](const QUuid& run, GenerationRun::Stage stage) {
                         if (stage == GenerationRun::Stage::generating)
                             printError(prefix(run) + QStringLiteral("Generating audio..."));
                         else if (stage == GenerationRun::Stage::separating)
                             printError(prefix(run) + QStringLiteral("Separating stems..."));
                     });
    QObject::connect(&runs, &GenerationRuns::held,
                     [](int seconds) { printError(GenerationRuns::heldText(seconds)); });
    // The "Stored" line goes to standard error and the bare path to standard output, so a script
    // can read the output as one path per line while the runs go on.
    QObject::connect(&runs, &GenerationRuns::stemStored,
                     [&](const QUuid& run, StemType stem, const QUrl& url) {
                         ++stored;
                         printError(prefix(run) + QStringLiteral("Stored %1").arg(stem.rawValue()));
                         printResult(url.toLocalFile());
                     });
    QObject::connect(&runs, &GenerationRuns::finished,
                     [&](const QUuid& run, const GenerationRuns::Outcome& outcome) {
                         // Missing stems are tallied over all the runs, so one incomplete
                         // variation makes the whole command fail.
                         for (const auto& [stem, cause] : outcome.missing) {
                             printError(
                                 prefix(run) +
                                 QStringLiteral("Missing %1: %2").arg(stem.rawValue(), cause));
                             missing.append(stem.rawValue() + QStringLiteral(": ") + cause);
                         }
                         if (outcome.error)
                             printError(prefix(run) + *outcome.error);
                         failed = failed || outcome.error.has_value();
                         cancelled = cancelled || outcome.cancelled;
                         // Runs end one by one and the last one leaves the loop;
                         // hasRunsInProgress() must no longer count a run when its `finished`
                         // arrives.
                         if (!runs.hasRunsInProgress())
                             loop.quit();
                     });
    InterruptWatcher interrupts;
    // The number of the latest signal. A stop that was not the user's exits with 128 plus this
    // number, so signal 15 gives 143.
    int stopSignal = 0;
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, [&](int signal) {
        stopped = true;
        stopSignal = signal;
        // A stop the user did not ask for leaves the runs, and what they paid for, to resume
        // (and the waiting ones waiting).
        if (!InterruptWatcher::isPersonsStop(signal)) {
            // Set before stopAll(), so that it already holds while the runs are being stopped.
            platform::setLeavingRunsForResume(true);
            printError(QStringLiteral("Stopping; the runs are kept to be resumed..."));
        } else {
            printError(QStringLiteral("Stopping..."));
        }
        // Does not leave the loop itself: that still waits for the stopped runs to report through
        // `finished`, where their outcomes set `cancelled`.
        runs.stopAll();
    });

    const QList<QUuid> ids = startRuns();
    // An empty list means there was nothing to run, which counts as success.
    if (ids.isEmpty())
        return success;
    // The ids are known only now, so the prefixes are filled in after the start; with four
    // variations the second gets "[2 of 4] ".
    for (const QUuid& id : ids) {
        const auto status = runs.status(id);
        if (!status)
            continue;
        const RunRequest& started = status->request;
        if (started.variationCount > 1)
            prefixes.insert(id, QStringLiteral("[%1] ").arg(GenerationRuns::variationText(
                                    started.variationIndex, started.variationCount)));
        if (status->request.seed)
            printError(prefix(id) + QStringLiteral("Seed: %1").arg(*status->request.seed));
    }
    // If all the runs ended inside startRuns(), quit() came before exec() and had no effect;
    // entering the loop then would never end.
    if (runs.hasRunsInProgress())
        loop.exec();

    // Ctrl-C counts only when it did stop a run; runs that ended anyway report as such.
    if (stopped && cancelled)
        return InterruptWatcher::isPersonsStop(stopSignal) ? interrupted : 128 + stopSignal;
    if (failed)
        return failure;
    // Reached when no run reported an error and yet nothing arrived; the causes of the missing
    // stems, if there are some, are joined into one line.
    if (stored == 0) {
        printError(QStringLiteral("No stem was stored: ") +
                   (missing.isEmpty() ? QStringLiteral("the service delivered none of them")
                                      : missing.join(QStringLiteral("; "))));
        return failure;
    }
    // Stems that were stored stay; a run still failed when a chosen stem is missing.
    return missing.isEmpty() ? success : failure;
}

namespace {

// Checks the options before anything else happens, so that a typing mistake costs neither a
// session check nor a run. Then it fills a model with the choices, takes the request from it, or
// from the sidecar with --again, and leaves the rest to runQueue().
int generate(const ParsedCommand& command) {
    const auto take = readTakeChoices(command);
    if (!take)
        return usageError;
    const auto choices = readGenerateChoices(command);
    if (!choices)
        return usageError;
    const QString text = command.positionals.value(0);
    // With --again the parser has already refused a TEXT, so an empty description is right there.
    if (!take->again && !acceptDescription(text))
        return usageError;
    const auto queue = readQueueChoices(command);
    if (!queue)
        return usageError;
    const bool dryRun = command.has(QStringLiteral("dry-run"));
    if (dryRun && take->againRequest) {
        out() << take->againRequest->prompt << Qt::endl;
        return success;
    }

    // Stays empty on a dry run, which therefore works without being signed in.
    std::optional<QString> email;
    if (!dryRun) {
        const auto session = checkedSession();
        int exitCode = success;
        email = requireSignedIn(*session, exitCode);
        if (!email)
            return exitCode;
    }
    const auto model = makeAudioGeneratorViewModel();
    model->setCurrentUserEmail(email);
    model->setBpm(choices->bpm);
    model->setLoopReady(command.has(QStringLiteral("loop")));
    model->setSelectedKey(choices->key);
    for (const StemType stem : choices->stems)
        model->toggleStem(stem);
    // With --again `text` is empty and the model's prompt goes unused, as the request below comes
    // from the sidecar.
    model->updatePromptWithBPM(text);
    model->setAvoidText(take->avoid);
    if (take->seed)
        model->lockSeed(take->seed);
    // Shows the prompt after the same set-up as for a real run, and stops before a run is started.
    if (dryRun) {
        printResult(model->prompt());
        return success;
    }

    RunRequest request;
    if (take->again) {
        // The stored request brings its texts and settings; the address of whoever is signed in
        // now replaces the one in it, and --seed, if given, its seed.
        request = *take->againRequest;
        request.userEmail = email;
        if (take->seed)
            request.seed = take->seed;
    } else {
        request = model->request();
    }
    // Follows this command's flag in both cases, whatever the stored request says.
    request.keepMix = command.has(QStringLiteral("keep-mix"));
    // Capturing by reference works because runQueue() calls the function before it returns. The
    // prompt goes to standard error, which leaves standard output to the stored paths.
    return runQueue(model->runs(), queue->jobs, [&] {
        printError(QStringLiteral("Prompt: ") + request.prompt);
        return model->runs().startVariations(request, queue->variations);
    });
}

// The signed-in user's library, newest first; no value (with `exitCode` set) after the line
// of requireSignedIn().
std::optional<QList<AudioFile>> signedInLibrary(std::unique_ptr<AudioGeneratorViewModel>& model,
                                                int& exitCode) {
    const auto session = checkedSession();
    const auto email = requireSignedIn(*session, exitCode);
    if (!email)
        return std::nullopt;
    // Handed to the caller as well, since deleteSound() goes on to work with the model that loaded
    // the library.
    model = makeAudioGeneratorViewModel();
    // The listing runs on a worker and reaches the model through the main queue.
    QEventLoop loop;
    // Connected before the address is set, since setting it starts the listing; the result comes
    // through the event queue and so cannot overtake exec().
    QObject::connect(model.get(), &AudioGeneratorViewModel::savedFilesLoaded, &loop,
                     &QEventLoop::quit);
    model->setCurrentUserEmail(email);
    loop.exec();
    return model->savedAudioFiles();
}

// Writes null instead of leaving the key out, so the objects of --json all have the same keys.
// Takes an optional of whatever QJsonValue can be built from.
QJsonValue optionalJson(const auto& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// ISO 8601 with a numeric offset, "+00:00" included.
QString isoWithOffset(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so the minutes are taken without it: an offset of -12600
    // seconds is 210 minutes and gives "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// What the sound's sidecar says of where it comes from; nothing for an old sidecar.
SoundProvenance provenanceOf(const AudioFile& file) {
    // A sidecar that cannot be read gives an empty provenance, which list() shows as "-" in the
    // table and as null in the JSON.
    const auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(file.url.toLocalFile()));
    return sidecar ? sidecar->provenance : SoundProvenance{};
}

// The tempo measured on the generated sound, one decimal, with the bars of a loop.
QString measuredTempoCell(const SoundProvenance& provenance) {
    if (!provenance.detectedBpm)
        return QStringLiteral("-");
    // For example, 127.96 with 4 bars gives "128.0 (loop, 4 bars)".
    QString cell = QString::number(*provenance.detectedBpm, 'f', 1);
    if (provenance.loopBars)
        cell += QStringLiteral(" (loop, %1 bars)").arg(*provenance.loopBars);
    return cell;
}

// Clip lengths for tableCell(), for the three columns whose text comes from sidecars or file
// names. The other columns are built from dates and numbers and need none.
constexpr qsizetype keyCellLength = 8;
constexpr qsizetype promptCellLength = 60;
constexpr qsizetype fileCellLength = 255;

// Prints the library as a table, or with --json as an array for other programs. An empty library
// is still a success: the table is then its header row alone and the JSON an empty array.
int list(const ParsedCommand& command) {
    std::unique_ptr<AudioGeneratorViewModel> model;
    int exitCode = success;
    const auto files = signedInLibrary(model, exitCode);
    if (!files)
        return exitCode;
    if (command.has(QStringLiteral("json"))) {
        QJsonArray array;
        for (const AudioFile& file : *files) {
            const auto bpm = file.extractedBPM();
            const SoundProvenance provenance = provenanceOf(file);
            array.append(QJsonObject{
                {QStringLiteral("file"), file.fileName},
                {QStringLiteral("path"), file.url.toLocalFile()},
                {QStringLiteral("prompt"), file.prompt},
                {QStringLiteral("bpm"), bpm ? QJsonValue(static_cast<double>(*bpm)) : QJsonValue()},
                {QStringLiteral("key"), optionalJson(file.extractedKey())},
                {QStringLiteral("created"), isoWithOffset(file.createdAt)},
                {QStringLiteral("user_email"), optionalJson(file.userEmail)},
                {QStringLiteral("detected_bpm"), optionalJson(provenance.detectedBpm)},
                {QStringLiteral("loop_bars"), optionalJson(provenance.loopBars)},
                {QStringLiteral("seed"), optionalJson(provenance.seed)},
            });
        }
        // Not through printResult(), since terminalText() is there to alter texts for the
        // terminal. Without Qt::endl the buffer has to be flushed by hand.
        out() << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        out().flush();
        return success;
    }
    // The header row; the rows below have to list their six cells in the same order.
    QList<QStringList> rows = {{QStringLiteral("CREATED"), QStringLiteral("TEMPO"),
                                QStringLiteral("MEASURED"), QStringLiteral("KEY"),
                                QStringLiteral("PROMPT"), QStringLiteral("FILE")}};
    for (const AudioFile& file : *files) {
        const auto bpm = file.extractedBPM();
        const SoundProvenance provenance = provenanceOf(file);
        // Sidecars are outside input: their texts are escaped and clipped for the terminal
        // (--json keeps them exact).
        rows.append(
            {file.createdAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             bpm ? QString::number(*bpm) : QStringLiteral("-"), measuredTempoCell(provenance),
             tableCell(file.extractedKey().value_or(QStringLiteral("-")), keyCellLength),
             tableCell(file.prompt, promptCellLength), tableCell(file.fileName, fileCellLength)});
    }
    out() << tableText(rows);
    out().flush();
    return success;
}

// Looks the sound up in the signed-in user's library and deletes only what is listed there;
// another path, even that of an existing file, is answered with "No such sound".
int deleteSound(const ParsedCommand& command) {
    const QString wanted = command.positionals.value(0);
    std::unique_ptr<AudioGeneratorViewModel> model;
    int exitCode = success;
    const auto files = signedInLibrary(model, exitCode);
    if (!files)
        return exitCode;
    // A relative path is made absolute to compare with the library's paths; a bare file name
    // matches by `fileName` from any working directory.
    const QString wantedPath = QFileInfo(wanted).absoluteFilePath();
    // The first match ends the search. `file` refers into this function's own list, so it stays
    // valid when the model changes its list on deleting.
    for (const AudioFile& file : *files) {
        if (file.fileName == wanted || file.url.toLocalFile() == wantedPath) {
            // Deleting reports its failures as diagnostic lines only; the files still there
            // say whether it worked.
            model->deleteAudioFile(file);
            const QString audio = file.url.toLocalFile();
            // Either file left behind counts as a failure, the sidecar as much as the audio.
            if (QFileInfo::exists(audio) || QFileInfo::exists(SoundSidecar::pathFor(audio))) {
                printError(QStringLiteral("Could not delete ") + file.fileName);
                return failure;
            }
            return success;
        }
    }
    printError(QStringLiteral("No such sound: ") + wanted);
    return failure;
}

// Works on plain files, without a session or the library. parseCommand() has made sure that IN and
// OUT are both there, so the two positionals may be indexed directly.
int trim(const ParsedCommand& command) {
    float threshold = 0.01f;
    if (const auto text = command.value(QStringLiteral("threshold"))) {
        bool ok = false;
        threshold = text->toFloat(&ok);
        // The range is half open: 0 is accepted, 1 is not.
        if (!ok || threshold < 0.0f || threshold >= 1.0f) {
            printError(
                QStringLiteral("Bad --threshold %1; accepted: a number from 0 up to 1").arg(*text));
            return usageError;
        }
    }
    const QUrl from = QUrl::fromLocalFile(QFileInfo(command.positionals[0]).absoluteFilePath());
    const QUrl to = QUrl::fromLocalFile(QFileInfo(command.positionals[1]).absoluteFilePath());
    return AudioGeneratorViewModel::trimSilence(from, to, threshold) ? success : failure;
}

} // namespace

const QList<CommandSpec>& commandSpecs() {
    // The entries fill CommandSpec's fields in the order of their declaration. parseCommand()
    // accepts an option only if it is listed here, so a new one goes into valueOptions or flags as
    // well as into the help text. The ranges in the help texts are typed out, so a limit changed
    // in the checks above has to be changed here too.
    static const QList<CommandSpec> specs = {
        {QStringLiteral("sign-up"),
         QStringLiteral("--email ADDR [--password-stdin]"),
         QStringLiteral("Create an account and sign in"),
         {},
         {QStringLiteral("email")},
         {QStringLiteral("password-stdin")},
         QStringLiteral("The password is asked for on the terminal, without echo; with\n"
                        "--password-stdin it is the first line of standard input.")},
        {QStringLiteral("sign-in"),
         QStringLiteral("--email ADDR [--password-stdin]"),
         QStringLiteral("Sign in; the window is signed in too"),
         {},
         {QStringLiteral("email")},
         {QStringLiteral("password-stdin")},
         QStringLiteral("The password is asked for on the terminal, without echo; with\n"
                        "--password-stdin it is the first line of standard input.")},
        {QStringLiteral("sign-out"),
         QString(),
         QStringLiteral("Sign out everywhere"),
         {},
         {},
         {},
         {}},
        {QStringLiteral("whoami"),
         QString(),
         QStringLiteral("Print the signed-in address"),
         {},
         {},
         {},
         {}},
        {QStringLiteral("generate"),
         QStringLiteral("(TEXT | --again PATH) [--bpm N] [--key K] [--stems LIST] [--loop] "
                        "[--avoid TEXT] [--seed N] [--variations N] [--jobs N] [--keep-mix] "
                        "[--dry-run]"),
         QStringLiteral("Make a sound and store the chosen stems"),
         {QStringLiteral("TEXT")},
         {QStringLiteral("bpm"), QStringLiteral("key"), QStringLiteral("stems"),
          QStringLiteral("avoid"), QStringLiteral("seed"), QStringLiteral("again"),
          QStringLiteral("variations"), QStringLiteral("jobs")},
         {QStringLiteral("loop"), QStringLiteral("keep-mix"), QStringLiteral("dry-run")},
         QStringLiteral("  TEXT          the sound described, at most 100 characters\n"
                        "  --bpm N       tempo, a whole number from 60 to 200 (default 120)\n"
                        "  --key K       one of C C# D D# E F F# G G# A A# B, Cm ... Bm\n"
                        "  --stems LIST  comma list of vocals, drums, bass, other (default all)\n"
                        "  --loop        loop-ready stems: stretched to exactly N bpm and cut\n"
                        "                to the same whole 4/4 bars from the first downbeat\n"
                        "  --avoid TEXT  what the model should leave out (its negative prompt),\n"
                        "                at most 100 characters\n"
                        "  --seed N      the model's seed, a whole number from 0 to 2147483647\n"
                        "                (default: a new random seed every run)\n"
                        "  --again PATH  the same request as the stored sound PATH (prompt,\n"
                        "                tempo, key, stems, avoid, loop) with a new seed\n"
                        "  --variations N  N runs of the request, each with its own seed (the\n"
                        "                first with --seed when given), from 1 to 8 (default 1)\n"
                        "  --jobs N      runs at the service at once, from 1 to 8 (default 3);\n"
                        "                the others wait their turn, in order\n"
                        "  --keep-mix    also store the generated sound itself (stem type mix)\n"
                        "  --dry-run     print the composed prompt only; nothing is sent\n\n"
                        "Prints the path of every stored stem as it is stored; progress and the\n"
                        "seeds go to standard error, each line of a variation after its \"[2 of\n"
                        "4]\". A run that fails does not stop the others. Ctrl-C stops the runs\n"
                        "(exit 130); quorvel-cli runs lists the runs not finished."),
         QStringLiteral("again")},
        {QStringLiteral("list"),
         QStringLiteral("[--json]"),
         QStringLiteral("List your sounds, newest first"),
         {},
         {},
         {QStringLiteral("json")},
         QStringLiteral("MEASURED is the tempo measured on the generated sound.\n"
                        "--json prints an array of objects with file, path, prompt, bpm, key,\n"
                        "created, user_email, detected_bpm, loop_bars and seed.")},
        {QStringLiteral("delete"),
         QStringLiteral("FILE"),
         QStringLiteral("Delete one of your sounds by file name or path"),
         {QStringLiteral("FILE")},
         {},
         {},
         {}},
        resumeCommandSpec(),
        runsCommandSpec(),
        syncCommandSpec(),
        {QStringLiteral("trim"),
         QStringLiteral("IN OUT [--threshold T]"),
         QStringLiteral("Trim the silence off both ends of an audio file"),
         {QStringLiteral("IN"), QStringLiteral("OUT")},
         {QStringLiteral("threshold")},
         {},
         QStringLiteral("  --threshold T  loudness below which a frame is silent (default 0.01)")},
        renderCommandSpec(),
    };
    return specs;
}

// Matches commands by the text of their names, so a name changed in its spec has to change here as
// well.
int runCommand(const CommandSpec& spec, const ParsedCommand& command) {
    const QString& name = spec.name;
    if (name == u"sign-up" || name == u"sign-in")
        return signInOrUp(command, name == u"sign-up");
    if (name == u"sign-out")
        return signOut();
    if (name == u"whoami")
        return whoami();
    if (name == u"generate")
        return generate(command);
    if (name == u"list")
        return list(command);
    if (name == u"delete")
        return deleteSound(command);
    if (name == u"resume")
        return resume(command);
    if (name == u"runs")
        return runs(command);
    if (name == u"sync")
        return sync(command);
    if (name == u"render")
        return render(command);
    // A name not matched above ends up here. A new command needs its own branch before this line,
    // or it would run trim.
    return trim(command);
}

} // namespace quorvel::cli
