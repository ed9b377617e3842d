#pragma once

#include "CommandLine.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace quorvel {
class AuthenticationViewModel;
}

namespace quorvel::cli {

// Exit codes of the companion.
enum ExitCode { success = 0, failure = 1, usageError = 2, interrupted = 130 };

// The commands, in the order `--help` lists them.
const QList<CommandSpec>& commandSpecs();

// The account session after its start-up check.
std::unique_ptr<AuthenticationViewModel> checkedSession();

// The signed-in address, or no value after one line saying why, with `exitCode` set: the
// usage message when nobody is signed in, or the service's text (a failure, exit 1) when a
// stored session could not be confirmed just now and is kept for a later try.
std::optional<QString> requireSignedIn(const AuthenticationViewModel& session, int& exitCode);

// Runs one parsed command; `spec.name` chooses which.
int runCommand(const CommandSpec& spec, const ParsedCommand& command);

} // namespace quorvel::cli
