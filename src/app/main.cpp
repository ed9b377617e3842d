// quorvel: the desktop application.
#include "accounts/AuthenticationViewModel.h"
#include "app/Shell.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

// Scans the arguments for --version and --help, and otherwise creates the application, the session
// model and the shell, opens a window and runs the event loop. The first of the two options found
// ends the program, so a --verbose beside it has no effect. The shell is declared after the
// session model it refers to, and so is destroyed before it.
int main(int argc, char** argv) {
    // Answered before QApplication starts, which needs a display.
    bool verbose = false;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--verbose") == 0)
            verbose = true;
        if (std::strcmp(argv[index], "--version") == 0) {
            std::puts("quorvel " QUORVEL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[index], "--help") == 0) {
            std::puts("Usage: quorvel [--help] [--version] [--verbose]\n\n"
                      "Opens the Quorvel window. quorvel-cli drives the same models from a "
                      "terminal.\n\n"
                      "--verbose  also report how the font faces were registered.");
            return 0;
        }
    }
    QApplication app(argc, argv);
    quorvel::Shell::prepare(verbose);
    quorvel::AuthenticationViewModel auth;
    quorvel::Shell shell(auth);
    shell.openWindow();
    shell.resumeInterruptedRuns();
    return QApplication::exec();
}
