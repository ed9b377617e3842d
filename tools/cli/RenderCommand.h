#pragma once

#include "CommandLine.h"

namespace quorvel::cli {

// quorvel-cli render: writes a sound stretched to a tempo and shifted to a key, as the window's
// Save a Copy does while the project tempo is on.
CommandSpec renderCommandSpec();
int render(const ParsedCommand& command);

} // namespace quorvel::cli
