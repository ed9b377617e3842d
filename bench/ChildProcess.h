#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::bench {

// One finished run of another program.
struct ChildRun {
    double seconds = 0;       // wall time from start to exit
    double peakMemoryMiB = 0; // the child's peak resident memory
    int exitCode = -1;        // -1 when it did not exit normally
};

// Runs `program` with `arguments` in `workingDirectory` (the current one when empty), its
// standard output and input on /dev/null, and waits for it. With `errorFile`, its standard
// error goes into that file (made anew) instead of this process's own.
ChildRun runChild(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory = {}, const QString& errorFile = {});

// The median of the figures.
double median(QList<double> figures);

} // namespace quorvel::bench
