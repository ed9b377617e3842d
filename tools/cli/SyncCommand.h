#pragma once

#include "CommandLine.h"

namespace quorvel::cli {

// quorvel-cli sync: one pass between the library here and the account's Storage, or where
// sync stands (--status), or the per-computer switch (--off, --on).
CommandSpec syncCommandSpec();
int sync(const ParsedCommand& command);

} // namespace quorvel::cli
