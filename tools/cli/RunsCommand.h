#pragma once

#include "CommandLine.h"

namespace quorvel::cli {

// quorvel-cli runs: the runs not finished that the run journal holds, of any process.
CommandSpec runsCommandSpec();
int runs(const ParsedCommand& command);

} // namespace quorvel::cli
