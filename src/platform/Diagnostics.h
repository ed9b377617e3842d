#pragma once

#include <QString>
#include <cstdio>

namespace quorvel::platform {

// The single sink for the fixed diagnostic lines of the application. Each call writes one
// whole line and flushes it, so lines from several threads never interleave. The window
// writes to standard output; the command-line companion chooses standard error so that its
// standard output carries only results. Callers never pass secrets (keys, tokens, passwords).
void diagnostic(const QString& line);

// Chooses the stream of all later diagnostic lines (standard output by default).
void setDiagnosticStream(std::FILE* stream);

} // namespace quorvel::platform
