#pragma once

#include "CommandLine.h"

#include <QList>

namespace quorvel::cli {

// Exit codes of the companion.
enum ExitCode { success = 0, failure = 1, usageError = 2, interrupted = 130 };

// The commands, in the order `--help` lists them.
const QList<CommandSpec>& commandSpecs();

// Runs one parsed command; `spec.name` chooses which.
int runCommand(const CommandSpec& spec, const ParsedCommand& command);

} // namespace quorvel::cli
