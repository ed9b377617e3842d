/*
 * Turns the command line of the development server into a settings value, a help text or the text
 * of a usage error, and leaves printing and exiting to its caller. parse() declares the options on
 * a local QCommandLineParser, lets it split the arguments, then copies the values group by group
 * into a local settings object that starts from the defaults. The two helpers turn text into a
 * number and answer with an empty optional when they cannot, which parse() words as an error
 * naming the option. The first problem found ends the parse, and the half-filled settings are
 * dropped with it.
 */
#include "devserver/DevServerSettings.h"

#include "fakes/FakeAuthServer.h"
#include "fakes/FakeReplicateServer.h"

#include <QCommandLineParser>
#include <cmath>

namespace quorvel::devserver {

namespace {

// The route names in this text are typed by hand, while parse() checks routes against the
// routeNames() of the two fakes. A route added or renamed there has to be changed here as well.
const QString description = QStringLiteral(
    "Quorvel development server: local stand-ins for the hosted services Quorvel uses, so that "
    "it runs on one machine with no accounts and no network.\n"
    "\n"
    "THE AUDIO IS SYNTHESISED. Generations are made here from the tempo and key of the prompt "
    "(drums, bass, chord pads and a formant voice), not by the hosted text-to-audio model; a "
    "separation of a mix this server generated returns the parts it was made of, and any other "
    "audio gets a simple band split, not a real separation.\n"
    "\n"
    "It listens on 127.0.0.1 only and prints the environment variables that point Quorvel at "
    "it. Routes for the fault options: models, create, status, cancel, upload, file, output "
    "(every output file), mix (a generation's output), stem (every stem), vocals, drums, "
    "bass, other (one stem), and the auth routes signup, password (sign-in), refresh "
    "(renewal), logout; or * for all of them. --malformed on a download sends bytes that are "
    "not audio.\n"
    "\n"
    "With --require-confirmation, type \"confirm ADDRESS\" in this terminal to confirm a "
    "sign-up, as the link of the confirmation mail would.");

// Both limits are included. Text that is not a whole number, is empty or overflows an int fails in
// toInt, so "1.5" and "abc" give an empty optional just as "70000" does for a maximum of 65535.
std::optional<int> wholeNumber(const QString& text, int minimum, int maximum) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// "3%", "-3%", "+2.5" or "3": a number of percent, the sign and the percent sign optional.
std::optional<double> percentage(QString text) {
    // Outer spaces go first, or the percent sign of "3% " would not be the last character and
    // would stay in the number.
    text = text.trimmed();
    if (text.endsWith(u'%'))
        text.chop(1);
    // The second trim drops a space left before the percent sign: "3 %" becomes "3 " and then "3".
    // A lone "%" leaves nothing to read and is refused.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Still in percent, so "-3%" gives -3.0. The caller checks the range and divides by 100.
    return value;
}

} // namespace

// The stages run in a fixed order: syntax, help, stray arguments, numbers, fault rules, keys. The
// first entry of the arguments is taken as the program name and skipped by the parser, so a list
// without it would lose its first option.
DevServerSettings::Parsed DevServerSettings::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    // Makes "-port 8080" mean the same as "--port 8080". By default Qt would read it as a cluster
    // of the short options p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    // The value name given as third argument is what makes an option take a value. Options
    // declared without one, such as --require-confirmation and --quiet, are flags that are only
    // tested with isSet().
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (default: a free port)."),
                                  QStringLiteral("N"));
    const QCommandLineOption data(
        QStringLiteral("data"),
        QStringLiteral("Folder of users, uploads and outputs, kept between runs (default: a "
                       "temporary folder removed at exit)."),
        QStringLiteral("DIR"));
    // The 3600 here is plain text. The default in force is the member initialiser in
    // DevServerSettings, so the two must be changed together, as must the other defaults spelt out
    // in these help texts.
    const QCommandLineOption lifetime(QStringLiteral("token-lifetime"),
                                      QStringLiteral("Lifetime of access tokens (default 3600)."),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption confirmation(
        QStringLiteral("require-confirmation"),
        QStringLiteral("Sign-ups must confirm their address before they can sign in."));
    // The default shown comes from the same function that initialises the member, so the help
    // cannot drift from it.
    const QCommandLineOption anonKey(
        QStringLiteral("anon-key"),
        QStringLiteral("The auth key to accept (default %1).").arg(defaultAnonKey()),
        QStringLiteral("KEY"));
    const QCommandLineOption apiKey(QStringLiteral("api-key"),
                                    QStringLiteral("The prediction service token to accept "
                                                   "(default %1).")
                                        .arg(fakes::FakeReplicateServer::defaultApiKey()),
                                    QStringLiteral("KEY"));
    const QCommandLineOption starting(
        QStringLiteral("starting-polls"),
        QStringLiteral("Status requests answered \"starting\" (default 0)."), QStringLiteral("N"));
    const QCommandLineOption processing(
        QStringLiteral("processing-polls"),
        QStringLiteral("Status requests then answered \"processing\" (default 1)."),
        QStringLiteral("N"));
    const QCommandLineOption generateSeconds(
        QStringLiteral("generate-seconds"),
        QStringLiteral("How long a generation takes on the service, from its creation (from 0 "
                       "to 600; default 0)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption separateSeconds(
        QStringLiteral("separate-seconds"),
        QStringLiteral("How long a separation takes on the service, from its creation (from 0 "
                       "to 600; default 0)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption maxConcurrent(
        QStringLiteral("max-concurrent"),
        QStringLiteral("Predictions in progress at once; a creation beyond them is answered 429 "
                       "with Retry-After, as the service throttles (default: no limit)."),
        QStringLiteral("N"));
    const QCommandLineOption failPredictions(
        QStringLiteral("fail-predictions"),
        QStringLiteral("Share of predictions that end \"failed\", from 0 to 1."),
        QStringLiteral("FRACTION"));
    const QCommandLineOption tempoDrift(
        QStringLiteral("tempo-drift"),
        QStringLiteral("Play generated songs off the prompt's tempo by this much, e.g. 3% or "
                       "-3% (from -50% to 50%; default 0). The prediction's logs give the "
                       "true tempo."),
        QStringLiteral("PERCENT"));
    const QCommandLineOption songSeconds(
        QStringLiteral("song-seconds"),
        QStringLiteral("Length of generated songs and their stems: the 30-second song repeated "
                       "(from 30 to 3600; default 30)."),
        QStringLiteral("N"));
    const QCommandLineOption fail(
        QStringLiteral("fail"),
        QStringLiteral("Answer a share of a route's requests with an error status, e.g. "
                       "create=0.5:429. Repeatable."),
        QStringLiteral("ROUTE=FRACTION:STATUS"));
    const QCommandLineOption delay(
        QStringLiteral("delay"),
        QStringLiteral("Delay a route's answers, e.g. status=1500. Repeatable."),
        QStringLiteral("ROUTE=MS[:FRACTION]"));
    const QCommandLineOption hold(
        QStringLiteral("hold"),
        QStringLiteral("Carry out a route's requests at once but answer only after a while, e.g. "
                       "create=3000. Repeatable."),
        QStringLiteral("ROUTE=MS[:FRACTION]"));
    const QCommandLineOption cut(
        QStringLiteral("cut"),
        QStringLiteral("Drop the connection half-way through a share of a route's answers. "
                       "Repeatable."),
        QStringLiteral("ROUTE[=FRACTION]"));
    const QCommandLineOption malformed(
        QStringLiteral("malformed"),
        QStringLiteral("Answer a share of a route's requests with JSON that does not parse. "
                       "Repeatable."),
        QStringLiteral("ROUTE[=FRACTION]"));
    const QCommandLineOption clientPause(
        QStringLiteral("client-pause"),
        QStringLiteral("Pause between status requests and before retries that the printed "
                       "environment gives Quorvel (default: its own, 1-2 s)."),
        QStringLiteral("MS"));
    const QCommandLineOption clientTimeout(
        QStringLiteral("client-timeout"),
        QStringLiteral("Request time-out that the printed environment gives Quorvel (default: "
                       "its own, 60 s); at least 1000."),
        QStringLiteral("MS"));
    const QCommandLineOption environmentFile(
        QStringLiteral("env-file"),
        QStringLiteral("Also write the environment block to FILE once listening."),
        QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Do not print a line per request."));
    // An option declared above but left out of this list is unknown to the parser, and using it
    // ends in a usage error. The local objects remain the handles for isSet() and value() below.
    parser.addOptions({help,
                       port,
                       data,
                       lifetime,
                       confirmation,
                       anonKey,
                       apiKey,
                       starting,
                       processing,
                       generateSeconds,
                       separateSeconds,
                       maxConcurrent,
                       failPredictions,
                       tempoDrift,
                       songSeconds,
                       fail,
                       delay,
                       hold,
                       cut,
                       malformed,
                       clientPause,
                       clientTimeout,
                       environmentFile,
                       quiet});

    // parse() only reports back, whereas process() would print the error or help and end the
    // program itself.
    if (!parser.parse(arguments))
        return parser.errorText();
    // Tested before any value is looked at, so "--help --port abc" shows the help. An unknown
    // option has already failed above, even beside --help.
    if (parser.isSet(help))
        return Help{parser.helpText()};
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument: ") + parser.positionalArguments().first();

    DevServerSettings settings;
    // Unlike the anon key, this member has no initialiser in the struct, so settings built without
    // parse() have an empty API key.
    settings.apiKey = fakes::FakeReplicateServer::defaultApiKey();
    auto number = [&parser](const QCommandLineOption& option, int minimum, int maximum,
                            int& target) -> std::optional<QString> {
        // An empty optional means "no error", both for an option that was not given, whose target
        // keeps its default, and for one that was stored.
        if (!parser.isSet(option))
            return std::nullopt;
        const auto value = wholeNumber(parser.value(option), minimum, maximum);
        // The user's own text is filled in last, so a "%2" inside it is not taken for a
        // placeholder.
        if (!value)
            return QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                .arg(option.names().first())
                .arg(minimum)
                .arg(maximum)
                .arg(parser.value(option));
        target = *value;
        return std::nullopt;
    };
    // number() writes to an int, so the lifetime passes through this variable. It starts from the
    // default, which therefore survives when the option is absent.
    int seconds = static_cast<int>(settings.tokenLifetime.count());
    // The braced list makes its calls from left to right before the loop looks at a result. With
    // several bad values, the error reported is thus the first in this list, not the first on the
    // command line. The client pause starts at 1 because 0 in the settings stands for the client's
    // own pace.
    for (const auto& error :
         {number(port, 0, 65535, settings.port), number(lifetime, 1, 100'000'000, seconds),
          number(starting, 0, 10'000, settings.startingPolls),
          number(processing, 0, 10'000, settings.processingPolls),
          number(clientPause, 1, 60'000, settings.clientPauseMs),
          number(songSeconds, 30, 3600, settings.songSeconds),
          number(maxConcurrent, 0, 1000, settings.maxConcurrent),
          number(clientTimeout, 1000, 600'000, settings.clientTimeoutMs)}) {
        if (error)
            return *error;
    }
    settings.tokenLifetime = std::chrono::seconds(seconds);
    if (parser.isSet(failPredictions)) {
        bool ok = false;
        settings.failingFraction = parser.value(failPredictions).toDouble(&ok);
        if (!ok || settings.failingFraction < 0.0 || settings.failingFraction > 1.0)
            return QStringLiteral("--fail-predictions takes a fraction from 0 to 1, not \"%1\"")
                .arg(parser.value(failPredictions));
    }
    // Each option is paired with the address of its member, so writing through the pointer in the
    // loop changes the settings directly.
    for (const auto& [option, target] : {std::pair{&generateSeconds, &settings.generateSeconds},
                                         std::pair{&separateSeconds, &settings.separateSeconds}}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        *target = parser.value(*option).toDouble(&ok);
        // The range is written as a negated "inside" test because "nan" converts successfully but
        // fails both comparisons, and so is refused here.
        if (!ok || !(*target >= 0.0 && *target <= 600.0))
            return QStringLiteral("--%1 takes seconds from 0 to 600, not \"%2\"")
                .arg(option->names().first(), parser.value(*option));
    }
    if (parser.isSet(tempoDrift)) {
        const auto drift = percentage(parser.value(tempoDrift));
        if (!drift || *drift < -50.0 || *drift > 50.0)
            return QStringLiteral("--tempo-drift takes a percentage from -50% to 50%, not \"%1\"")
                .arg(parser.value(tempoDrift));
        // From percent to the fraction the settings hold: "-3%" arrives as -3.0 and is stored as
        // -0.03, which is 3% slower.
        settings.tempoDrift = *drift / 100.0;
    }
    // Rules are collected option by option in this order, and within one option in command-line
    // order. "--delay status=1500 --fail create=0.5:429" therefore stores the fail rule before the
    // delay rule.
    for (const auto& [option, kind] :
         {std::pair{&fail, fakes::FaultRule::Kind::status},
          std::pair{&delay, fakes::FaultRule::Kind::delay},
          std::pair{&hold, fakes::FaultRule::Kind::hold},
          std::pair{&cut, fakes::FaultRule::Kind::cut},
          std::pair{&malformed, fakes::FaultRule::Kind::malformedJson}}) {
        // values() returns each use of a repeated option, where value() would give only the last.
        // It is empty for an option not given, so nothing is appended.
        for (const QString& value : parser.values(*option)) {
            QString error;
            const auto rule = fakes::FaultRule::parse(kind, value, &error);
            if (!rule)
                return QStringLiteral("--") + option->names().first() + QStringLiteral(": ") +
                       error;
            const QStringList routes =
                fakes::FakeReplicateServer::routeNames() + fakes::FakeAuthServer::routeNames();
            // "*" is let through by itself because it stands for all routes and is not looked up
            // in the list of names.
            if (rule->route != u'*' && !routes.contains(rule->route)) {
                return QStringLiteral("--%1: unknown route \"%2\"; routes are %3 or *")
                    .arg(option->names().first(), rule->route, routes.join(QStringLiteral(", ")));
            }
            settings.faults.append(*rule);
        }
    }
    // Without --data this is an empty string, which the settings define as a temporary folder, so
    // no isSet() test is needed.
    settings.dataDirectory = parser.value(data);
    settings.requireConfirmation = parser.isSet(confirmation);
    // The test matters for both keys: value() is empty for an absent option and would overwrite
    // the default.
    if (parser.isSet(anonKey))
        settings.anonKey = parser.value(anonKey);
    if (parser.isSet(apiKey))
        settings.apiKey = parser.value(apiKey);
    // Since the defaults are kept above, this catches a key that was given explicitly as empty, as
    // in "--api-key=".
    if (settings.anonKey.isEmpty() || settings.apiKey.isEmpty())
        return QStringLiteral("--anon-key and --api-key must not be empty");
    // An empty path means that no file is wanted; main() tests for it before writing.
    settings.environmentFile = parser.value(environmentFile);
    settings.quiet = parser.isSet(quiet);
    return settings;
}

} // namespace quorvel::devserver
