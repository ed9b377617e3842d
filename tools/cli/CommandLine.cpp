/*
 * Turns a command's raw arguments into options, flags and positional arguments, guided by what its
 * CommandSpec accepts. parseCommand() walks the arguments once, left to right, then checks the
 * number of positionals. The first mistake ends it with a one-line message, which where it helps
 * lists the accepted options or the usage.
 */
#include "CommandLine.h"

namespace quorvel::cli {

namespace {
QString acceptedOptions(const CommandSpec& spec) {
    QStringList names;
    for (const QString& option : spec.valueOptions)
        names.append(QStringLiteral("--") + option);
    for (const QString& flag : spec.flags)
        names.append(QStringLiteral("--") + flag);
    names.append(QStringLiteral("--help"));
    return names.join(QStringLiteral(", "));
}
} // namespace

std::optional<ParsedCommand> parseCommand(const CommandSpec& spec, const QStringList& arguments,
                                          QString& error) {
    ParsedCommand parsed;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // Help ends the parsing at once, so the missing TEXT of "generate --help" is no error; a
        // mistake before it is still reported.
        if (argument == u"--help" || argument == u"-h") {
            parsed.help = true;
            return parsed;
        }
        // Exactly a dash and one listed letter; an unlisted "-x" falls through to the positionals.
        const bool shortOption = argument.size() == 2 && argument[0] == u'-' &&
                                 spec.shortNames.contains(argument.mid(1));
        if (argument.startsWith(u"--") || shortOption) {
            QString name = shortOption ? spec.shortNames.value(argument.mid(1)) : argument.mid(2);
            std::optional<QString> inlineValue;
            // Split at the first "=": "--avoid=a=b" gives the name "avoid" and the value "a=b",
            // and "--avoid=" an empty value rather than none.
            if (const auto equals = name.indexOf(u'='); equals >= 0) {
                inlineValue = name.mid(equals + 1);
                name.truncate(equals);
            }
            if (spec.valueOptions.contains(name)) {
                if (!inlineValue && index + 1 >= arguments.size()) {
                    error = QStringLiteral("Option --%1 of %2 needs a value").arg(name, spec.name);
                    return std::nullopt;
                }
                // Without "=" the next argument is consumed whatever it looks like, leading dashes
                // included; an option given twice keeps its last value.
                parsed.values.insert(name, inlineValue ? *inlineValue : arguments[++index]);
            } else if (spec.flags.contains(name) && !inlineValue) {
                parsed.flags.append(name);
            } else {
                // A flag written with a value, as in "--loop=yes", also ends here.
                error = QStringLiteral("Unknown option %1 for %2; accepted: %3")
                            .arg(argument, spec.name, acceptedOptions(spec));
                return std::nullopt;
            }
            continue;
        }
        parsed.positionals.append(argument);
    }
    // Has to come before the count below, which would otherwise ask for the very arguments that
    // this option replaces.
    if (!spec.replacesPositionals.isEmpty() && parsed.values.contains(spec.replacesPositionals)) {
        if (!parsed.positionals.isEmpty()) {
            error = QStringLiteral("%1 takes no %2 with --%3; usage: %4")
                        .arg(spec.name, spec.positionals.join(QStringLiteral(" or ")),
                             spec.replacesPositionals, usageOf(spec));
            return std::nullopt;
        }
        return parsed;
    }
    if (parsed.positionals.size() != spec.positionals.size()) {
        error =
            spec.positionals.isEmpty()
                ? QStringLiteral("%1 takes no arguments; usage: %2").arg(spec.name, usageOf(spec))
                : QStringLiteral("%1 needs %2; usage: %3")
                      .arg(spec.name, spec.positionals.join(QStringLiteral(" and ")),
                           usageOf(spec));
        return std::nullopt;
    }
    return parsed;
}

QString usageOf(const CommandSpec& spec) {
    QString usage = QStringLiteral("quorvel-cli ") + spec.name;
    if (!spec.arguments.isEmpty())
        usage += u' ' + spec.arguments;
    return usage;
}

} // namespace quorvel::cli
