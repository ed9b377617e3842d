#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel::cli {

// What a command accepts: its positional arguments, options that take a value, and flags.
struct CommandSpec {
    QString name;
    QString arguments; // shown in the usage line, e.g. "TEXT"
    QString summary;
    QStringList positionals;
    QStringList valueOptions; // without the leading "--"
    QStringList flags;
    QString details; // the rest of the command's help text
    // An option that stands in for the positional arguments: given, they are left out.
    QString replacesPositionals;
    // One-letter forms of options: "o" for "output" takes "-o OUT" as "--output OUT".
    QMap<QString, QString> shortNames;
};

// The parsed arguments of one command.
struct ParsedCommand {
    QStringList positionals;
    QMap<QString, QString> values;
    QStringList flags;
    bool help = false;

    bool has(const QString& flag) const { return flags.contains(flag); }
    std::optional<QString> value(const QString& option) const {
        if (!values.contains(option))
            return std::nullopt;
        return values.value(option);
    }
};

// Parses `arguments` (after the command name) against `spec`. On a usage error, returns no
// value and sets `error` to one line naming what is wrong and what is accepted.
std::optional<ParsedCommand> parseCommand(const CommandSpec& spec, const QStringList& arguments,
                                          QString& error);

QString usageOf(const CommandSpec& spec);

} // namespace quorvel::cli
