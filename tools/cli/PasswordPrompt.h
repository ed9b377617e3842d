#pragma once

#include <QString>
#include <optional>

namespace quorvel::cli {

// Asks for a password on the terminal with echo turned off. No value when there is no
// terminal to ask on.
std::optional<QString> readPasswordFromTerminal(const QString& prompt);

// One line of standard input, without its line break. No value at the end of input.
std::optional<QString> readLineFromStandardInput();

} // namespace quorvel::cli
