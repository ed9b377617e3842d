// Starts the account session the way a program does and prints what the start-up check
// found: "signed in <address>" or "signed out". The first argument is the application name,
// which selects the per-user store.
#include "accounts/AuthenticationViewModel.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc > 1)
        QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    quorvel::AuthenticationViewModel model;
    if (model.isCheckingSession()) {
        QObject::connect(&model, &quorvel::AuthenticationViewModel::sessionCheckFinished,
                         &application, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    const QString state = model.isAuthenticated() ? QStringLiteral("signed in ") +
                                                        model.currentUserEmail().value_or(QString())
                                                  : QStringLiteral("signed out");
    std::printf("%s\n", state.toUtf8().constData());
    return 0;
}
