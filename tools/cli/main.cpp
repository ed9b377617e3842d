// quorvel-cli: the command-line companion. It drives the same model objects as the window,
// with the same configuration, session store and sound folder. Results go to standard
// output; progress, errors and the models' diagnostic lines go to standard error.
#include "CommandLine.h"
#include "Commands.h"
#include "platform/Diagnostics.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

using namespace quorvel::cli;

namespace {

// Builds the command list from commandSpecs(), so a new entry there shows up here. Names are
// padded to nine characters, not cut: "resume" gets three spaces before the column gap, and a
// longer name would push its summary to the right.
QString programHelp() {
    QString help = QStringLiteral(
        "Usage: quorvel-cli COMMAND [options]\n\n"
        "Makes sounds from a description with the hosted models, keeps them in your Quorvel\n"
        "library and manages your account. Run quorvel-cli COMMAND --help for a command's "
        "options.\n\nCommands:\n");
    for (const CommandSpec& spec : commandSpecs())
        help += QStringLiteral("  %1  %2\n").arg(spec.name.leftJustified(9), spec.summary);
    help += QStringLiteral("\nOptions:\n  --help     show this help\n"
                           "  --version  print the version\n");
    return help;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt derives per-application settings and data paths from these two names, so they are set
    // before a command can ask for one.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    quorvel::platform::setDiagnosticStream(stderr);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    // A bare call is a usage error, so the help goes to standard error. Asked for by name below,
    // the same text is the result and goes to standard output.
    if (arguments.isEmpty()) {
        err << programHelp();
        return usageError;
    }
    const QString name = arguments.takeFirst();
    if (name == u"--help" || name == u"-h" || name == u"help") {
        out << programHelp();
        return success;
    }
    if (name == u"--version") {
        out << QStringLiteral("quorvel-cli " QUORVEL_VERSION "\n");
        return success;
    }
    // Every path out of a match returns, so the code after the loop is reached for an unknown name
    // alone.
    for (const CommandSpec& spec : commandSpecs()) {
        if (spec.name != name)
            continue;
        QString error;
        const auto parsed = parseCommand(spec, arguments, error);
        if (!parsed) {
            err << error << '\n';
            return usageError;
        }
        if (parsed->help) {
            out << QStringLiteral("Usage: ") << usageOf(spec) << QStringLiteral("\n\n")
                << spec.summary << '\n';
            if (!spec.details.isEmpty())
                out << '\n' << spec.details << '\n';
            return success;
        }
        return runCommand(spec, *parsed);
    }
    QStringList names;
    for (const CommandSpec& spec : commandSpecs())
        names.append(spec.name);
    // Both texts go in with one arg() call, which replaces in a single pass: a command typed as
    // "%2" is shown as typed.
    err << QStringLiteral("Unknown command %1; accepted: %2\n")
               .arg(name, names.join(QStringLiteral(", ")));
    return usageError;
}
