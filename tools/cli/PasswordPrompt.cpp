/*
 * Reads one line for a command, either from the controlling terminal with echo off or from
 * standard input. Both ways share readLine and drop one trailing carriage return. During the
 * terminal read a guard object holds the changed terminal settings and signal handlers, and copies
 * the old settings into globals, which is where the handler looks for them. One guard may live at
 * a time, since a second would overwrite those globals.
 */
#include "PasswordPrompt.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace quorvel::cli {

namespace {

// The terminal settings to put back when a signal ends the program during the prompt.
termios settingsToRestore{};
int terminalToRestore = -1;
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminalAndDie(int signal) {
    // Only async-signal-safe calls: put echo back, then die of the signal as before.
    if (terminalToRestore >= 0)
        tcsetattr(terminalToRestore, TCSAFLUSH, &settingsToRestore);
    // The signal is blocked while its handler runs, so the raised one arrives on return and then
    // ends the process by the default action.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Turns echo off and puts it back however the read ends, a Ctrl-C at the prompt included.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd) {
        m_active = tcgetattr(fd, &m_saved) == 0;
        if (!m_active)
            return;
        // The globals are filled before the handlers are installed, so the handler cannot run
        // without settings to put back.
        settingsToRestore = m_saved;
        terminalToRestore = fd;
        struct sigaction action {};
        action.sa_handler = &restoreTerminalAndDie;
        sigemptyset(&action.sa_mask);
        for (size_t index = 0; index < std::size(endingSignals); ++index)
            sigaction(endingSignals[index], &action, &m_previous[index]);
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (!m_active)
            return;
        tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        for (size_t index = 0; index < std::size(endingSignals); ++index)
            sigaction(endingSignals[index], &m_previous[index], nullptr);
        terminalToRestore = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    struct sigaction m_previous[std::size(endingSignals)]{};
    bool m_active = false;
};

std::optional<QString> readLine(std::FILE* stream) {
    std::string line;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        if (c == '\n')
            return QString::fromStdString(line);
        line.push_back(static_cast<char>(c));
    }
    // End of input right away gives no value, while an empty line gives an empty string; a last
    // line without a line break still counts.
    if (line.empty())
        return std::nullopt;
    return QString::fromStdString(line);
}
} // namespace

std::optional<QString> readPasswordFromTerminal(const QString& prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::FILE* tty = ::fdopen(fd, "r+");
    if (tty == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::fputs(prompt.toLocal8Bit().constData(), tty);
    std::fflush(tty);
    std::optional<QString> password;
    {
        // The guard must go out of scope before the fclose below, which also closes fd: restoring
        // through a closed descriptor would fail.
        const EchoOff quiet(fd);
        password = readLine(tty);
    }
    std::fputs("\n", tty);
    std::fclose(tty);
    if (password && password->endsWith(u'\r'))
        password->chop(1);
    return password;
}

std::optional<QString> readLineFromStandardInput() {
    auto line = readLine(stdin);
    if (line && line->endsWith(u'\r'))
        line->chop(1);
    return line;
}

} // namespace quorvel::cli
