#pragma once

#include "CommandLine.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {
class AuthenticationViewModel;
class GenerationRuns;
} // namespace quorvel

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

// How many runs of a request (--variations), and how many runs at once (--jobs), checked;
// no value after a line saying what is wrong.
struct QueueChoices {
    int variations = 1;
    int jobs = 3;
};
std::optional<QueueChoices> readQueueChoices(const ParsedCommand& command);

// Runs the runs `startRuns` queues on `runs`, `jobs` at once, until all have ended, printing
// each stored stem's path as it is stored; a run's lines on standard error say which of its
// variations it is ("[2 of 4]"). A run that fails does not stop the others; Ctrl-C stops them
// all. Returns the exit code.
int runQueue(GenerationRuns& runs, int jobs, const std::function<QList<QUuid>()>& startRuns);

// Runs one parsed command; `spec.name` chooses which.
int runCommand(const CommandSpec& spec, const ParsedCommand& command);

} // namespace quorvel::cli
