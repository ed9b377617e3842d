#include "PasswordPrompt.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace quorvel::cli {

namespace {
// Restores the terminal's settings however the read ends.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd) {
        m_active = tcgetattr(fd, &m_saved) == 0;
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(fd, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff() {
        if (m_active)
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

std::optional<QString> readLine(std::FILE* stream) {
    std::string line;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        if (c == '\n')
            return QString::fromStdString(line);
        line.push_back(static_cast<char>(c));
    }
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
