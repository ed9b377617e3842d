#pragma once

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

namespace quorvel::test {

// A folder of tone files for one test.
class ToneFiles {
public:
    // Writes `seconds` of a 440 Hz sine at `level` as a floating-point WAV (16-bit when
    // `pcm16`) and returns its path.
    QString tone(const QString& name, int sampleRate, int channels, double seconds,
                 float level = 0.5f, bool pcm16 = false) const;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Polls `condition` every few milliseconds until it holds; false when it still does not after
// `limit` (a bound against hanging, not a speed requirement).
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace quorvel::test
