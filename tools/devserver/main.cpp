// quorvel-devserver: the hosted services Quorvel needs, on this machine, for development,
// demos and end-to-end tests. See --help.
#include "devserver/DevServer.h"
#include "platform/Failure.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using quorvel::devserver::DevServer;
using quorvel::devserver::DevServerSettings;

namespace {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Reads "confirm ADDRESS" (and "quit") from standard input until it ends or `stopping` is set.
void readCommands(DevServer& server, const std::atomic<bool>& stopping) {
    std::string pending;
    while (!stopping.load()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 200);
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0)
            return; // standard input closed: no more commands
        if (count < 0) {
            // A server running in the background of a terminal cannot read it (EIO while
            // SIGTTIN is ignored); it tries again once it may be in the foreground.
            if (errno != EINTR && errno != EIO && errno != EAGAIN)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const QString line = QString::fromUtf8(pending.substr(0, end)).trimmed();
            pending.erase(0, end + 1);
            const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
            if (words.size() == 2 && words[0] == u"confirm") {
                print(stdout, server.confirm(words[1])
                                  ? QStringLiteral("Confirmed %1\n").arg(words[1])
                                  : QStringLiteral("No user %1\n").arg(words[1]));
            } else if (words.size() == 1 && words[0] == u"quit") {
                ::kill(::getpid(), SIGTERM);
                return;
            } else if (!words.isEmpty()) {
                print(stdout, QStringLiteral("Commands: confirm ADDRESS, quit\n"));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // The signals that end the server are taken by sigwait below, never by a handler, so
    // they are blocked before any thread exists and every thread inherits that.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Started in the background of a shell, reading the terminal must not stop the server.
    std::signal(SIGTTIN, SIG_IGN);

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-devserver"));
    const auto parsed = DevServerSettings::parse(QCoreApplication::arguments());
    if (const auto* help = std::get_if<DevServerSettings::Help>(&parsed)) {
        print(stdout, help->text);
        return 0;
    }
    if (const auto* error = std::get_if<QString>(&parsed)) {
        print(stderr, QStringLiteral("quorvel-devserver: %1\nTry --help.\n").arg(*error));
        return 2;
    }

    try {
        DevServer server(std::get<DevServerSettings>(parsed));
        server.start();
        print(stdout, server.banner());
        if (const QString path = server.settings().environmentFile; !path.isEmpty()) {
            QSaveFile file(path);
            const QByteArray block = server.environmentBlock().toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size() ||
                !file.commit()) {
                print(stderr, QStringLiteral("quorvel-devserver: could not write %1: %2\n")
                                  .arg(path, file.errorString()));
                return 1;
            }
        }

        std::atomic<bool> stopping{false};
        std::thread commands(readCommands, std::ref(server), std::cref(stopping));
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopping = true;
        commands.join();
        server.stop();
        print(stdout, QStringLiteral("Stopped.\n"));
        return 0;
    } catch (const quorvel::platform::Failure& failure) {
        print(stderr, QStringLiteral("quorvel-devserver: %1\n").arg(failure.description()));
        return 1;
    }
}
