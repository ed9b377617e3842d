#pragma once

#include "CommandLine.h"

namespace quorvel::cli {

// quorvel-cli resume: finishes the runs of processes that died and sweeps their leftovers.
CommandSpec resumeCommandSpec();
int resume(const ParsedCommand& command);

} // namespace quorvel::cli
