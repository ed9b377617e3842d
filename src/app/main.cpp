// quorvel: the desktop application.
#include "accounts/AuthenticationViewModel.h"
#include "app/Shell.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quorvel::Shell::prepare();
    quorvel::AuthenticationViewModel auth;
    quorvel::Shell shell(auth);
    shell.openWindow();
    shell.resumeInterruptedRuns();
    return QApplication::exec();
}
