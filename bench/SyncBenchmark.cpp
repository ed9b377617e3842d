// Sync of a whole library to an empty second home: `quorvel-cli sync` fetching N sounds
// (a 30 s stem each, 48 kHz stereo 32-bit float, with its sidecar) from the development
// server's Storage, against curl making the same downloads with the same parallelism (two at
// a time, sync_with_curl.sh). Prints the wall time of each, the ratio (goal: at most 1.2x)
// and the companion's peak resident memory (goal: at most 64 MiB). Never fails on a figure.
//
// BENCH_SYNC_SOUNDS (default 200) and BENCH_SYNC_SECONDS (default 30) size the library.
#include "accounts/AuthClient.h"
#include "bench/ChildProcess.h"
#include "core/SoundSidecar.h"
#include "services/SupabaseStorageClient.h"
#include "tests/support/MemoryAuthStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>

using namespace quorvel;

namespace {

// One account serves the whole run: it signs up here, owns the sidecars and signs in again from
// the second home.
const QString email = QStringLiteral("bench@quorvel.local");
const QString password = QStringLiteral("bench password");

using MemoryStorage = test::MemoryAuthStorage;

void setVariable(const char* name, const QString& value) {
    qputenv(name, value.toUtf8());
}

// A WAV file of `seconds` of 48 kHz stereo float samples (a quiet ramp: only the bytes count).
void writeStem(const QString& path, int seconds) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // At the default 30 s this gives 1,440,000 frames and 11,520,000 bytes of samples.
    const quint32 frames = 48000U * static_cast<quint32>(seconds);
    const quint32 dataBytes = frames * 2U * 4U;
    auto u32 = [&file](quint32 value) { file.write(reinterpret_cast<const char*>(&value), 4); };
    auto u16 = [&file](quint16 value) { file.write(reinterpret_cast<const char*>(&value), 2); };
    file.write("RIFF");
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data chunk's header, then the samples. The whole header is thus 44 bytes, a length
    // that mark() and the megabyte figure in main() rely on.
    u32(36 + dataBytes);
    file.write("WAVEfmt ");
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(48000);
    // Bytes per second: a frame is two channels of 4 bytes, hence the 8 here and in the block
    // alignment below.
    u32(48000 * 8);
    u16(8);
    u16(32);
    file.write("data");
    u32(dataBytes);
    QByteArray block(1 << 20, '\0');
    auto* samples = reinterpret_cast<float*>(block.data());
    // The ramp climbs from 0 to just under 0.1 and restarts every 4,800 samples.
    for (int i = 0; i < block.size() / 4; ++i)
        samples[i] = static_cast<float>(i % 4800) / 48000.0f;
    // The last write is cut to what remains, so the file matches its header: 30 s takes ten full
    // blocks of 1,048,576 bytes and one of 1,034,240.
    for (quint32 written = 0; written < dataBytes; written += static_cast<quint32>(block.size()))
        file.write(block.constData(), std::min<qint64>(block.size(), dataBytes - written));
}

// Changes the first samples of the stem so that every sound's bytes differ.
void mark(const QString& path, int index) {
    QFile file(path);
    // ReadWrite keeps the existing contents, which WriteOnly would truncate. Only the 4 bytes
    // after the header change, so the length stays valid; index 7 stores 0.007.
    if (file.open(QIODevice::ReadWrite) && file.seek(44)) {
        const float value = static_cast<float>(index) / 1000.0f;
        file.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
}

// Hidden files and subfolders are not counted, and a folder that does not exist counts as 0.
int filesIn(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // A variable that is set but not a number converts to 0 and so gives 1, not the default.
    const int sounds = qEnvironmentVariableIsSet("BENCH_SYNC_SOUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("BENCH_SYNC_SOUNDS"))
                           : 200;
    const int seconds = qEnvironmentVariableIsSet("BENCH_SYNC_SECONDS")
                            ? std::max(1, qEnvironmentVariableIntValue("BENCH_SYNC_SECONDS"))
                            : 30;
    // Declared before the server, so it is destroyed after it: the folder goes only once the
    // server process has ended, on the early returns too.
    QTemporaryDir scratch;
    const QString root = scratch.path();
    setVariable("QUORVEL_RESOURCES", root + QStringLiteral("/none"));

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server's output is dropped to keep it out of the printed figures, while its errors still
    // reach the terminal.
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(QStringLiteral(QUORVEL_DEVSERVER_PATH),
                 {QStringLiteral("--data"), root + QStringLiteral("/data"),
                  QStringLiteral("--env-file"), root + QStringLiteral("/env"),
                  QStringLiteral("--quiet")});
    // A non-empty environment file is the sign that the server is up. The wait ends after 200
    // polls of 50 ms, about 10 s.
    for (int wait = 0; wait < 200 && QFileInfo(root + QStringLiteral("/env")).size() == 0; ++wait)
        QThread::msleep(50);
    QFile environment(root + QStringLiteral("/env"));
    if (!environment.open(QIODevice::ReadOnly)) {
        std::printf("sync: the development server did not start\n");
        return 1;
    }
    // For the line export A='b' the assignment is A='b' with the equals sign at 1; skipping two
    // characters from there and dropping the last leaves b. The values go into this process's
    // environment, for the reads below and for the child processes.
    for (const QByteArray& line : environment.readAll().split('\n')) {
        const QByteArray assignment = line.mid(7); // after "export "
        const qsizetype equals = assignment.indexOf('=');
        if (line.startsWith("export ") && equals > 0)
            qputenv(assignment.left(equals).constData(),
                    assignment.mid(equals + 2).chopped(1)); // the value without its quotes
    }
    const QUrl project(qEnvironmentVariable("SUPABASE_URL"));
    const QString anonKey = qEnvironmentVariable("SUPABASE_ANON_KEY");

    // The library, stored from a first home straight into the store.
    auto auth = std::make_shared<AuthClient>(
        project, anonKey, AuthClientOptions{std::make_shared<MemoryStorage>(), {}});
    const auto signedUp = auth->signUp(email, password);
    if (!signedUp.session) {
        std::printf("sync: signing up failed\n");
        return 1;
    }
    SupabaseStorageClient::Options options;
    options.projectURL = project;
    options.anonKey = anonKey;
    options.userId = signedUp.session->user.id;
    // The callback holds its own reference to the client and asks it for a token at each call, so
    // the store is not tied to one token string.
    options.accessToken = [auth](bool renew, const std::stop_token& stop) {
        return auth->accessToken(renew, stop);
    };
    options.uploadStateFolder = root + QStringLiteral("/upload-state");
    SupabaseStorageClient store(options);
    const QString stem = root + QStringLiteral("/stem.wav");
    const QString sidecarFile = root + QStringLiteral("/stem.json");
    writeStem(stem, seconds);
    SoundSidecar sidecar;
    sidecar.userEmail = email;
    sidecar.stemType = QStringLiteral("drums");
    // One stem file and one sidecar file are rewritten for every sound, so each upload must be
    // done with its file by the time it returns.
    for (int index = 0; index < sounds; ++index) {
        // Index 7 becomes 007, and from 1000 on the number simply grows wider, so names stay
        // unique. The stem and its sidecar share this base name.
        const QString base = QStringLiteral("bench-sound-%1_drums_2024-05-01_14-03-22")
                                 .arg(index, 3, 10, QChar(u'0'));
        mark(stem, index);
        sidecar.prompt = QStringLiteral("bench sound %1, 120 bpm").arg(index);
        sidecar.displayPrompt = QStringLiteral("bench sound %1 - Drums").arg(index);
        QFile json(sidecarFile);
        if (json.open(QIODevice::WriteOnly))
            json.write(sidecar.toJson());
        // Closing flushes the buffered JSON to disk before the upload reads the file by its path.
        json.close();
        store.upload(base + QStringLiteral(".wav"), stem, {});
        store.upload(base + QStringLiteral(".json"), sidecarFile, {});
    }

    // The second home: signed in through the companion, its library empty.
    const QString home = root + QStringLiteral("/second-home");
    QDir().mkpath(home + QStringLiteral("/tmp"));
    setVariable("HOME", home);
    // The XDG folders are set along with HOME, because values inherited from the desktop would
    // take precedence over it and lead outside the second home.
    setVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setVariable("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setVariable("TMPDIR", home + QStringLiteral("/tmp"));
    QProcess signIn;
    signIn.start(QStringLiteral(QUORVEL_CLI_PATH),
                 {QStringLiteral("sign-in"), QStringLiteral("--email"), email,
                  QStringLiteral("--password-stdin")});
    signIn.write(password.toUtf8() + '\n');
    // Closing the channel gives the companion end of input once the password line has been
    // written.
    signIn.closeWriteChannel();
    if (!signIn.waitForFinished(60'000) || signIn.exitCode() != 0) {
        std::printf("sync: signing in the second home failed\n");
        return 1;
    }
    // Signing in has already finished, so this run's time and memory cover the sync alone.
    const bench::ChildRun app =
        bench::runChild(QStringLiteral(QUORVEL_CLI_PATH), {QStringLiteral("sync")}, {},
                        home + QStringLiteral("/sync-stderr"));
    const int appFiles = filesIn(home + QStringLiteral("/Documents/Quorvel"));

    setVariable("BENCH_USER_ID", options.userId);
    // The script gets its user and token through the environment. Curl runs after the companion
    // and into a folder of its own, so neither finds the other's files.
    setVariable("BENCH_TOKEN", auth->accessToken(false));
    const QString curlOut = root + QStringLiteral("/curl-out");
    const bench::ChildRun curl =
        bench::runChild(QStringLiteral("bash"), {QStringLiteral(SYNC_WITH_CURL), curlOut});
    const int curlFiles = filesIn(curlOut);
    server.terminate();
    server.waitForFinished(10'000);

    // Decimal megabytes of the stems alone, without sidecars: 200 sounds of 11,520,044 bytes make
    // 2,304 MB. Both speeds divide this expected size by the run's time, so they mean something
    // only when the exit code is 0 and the file count is full.
    const double megabytes = double(sounds) * (44.0 + 48000.0 * seconds * 8.0) / 1e6;
    std::printf("Sync %d sounds (%d s stems, %.0f MB) to an empty second home over loopback, "
                "two downloads at a time\n",
                sounds, seconds, megabytes);
    std::printf("  %-12s %8.2f s  %7.1f MB/s  peak %6.1f MiB  exit %d, %d of %d files\n",
                "quorvel-cli", app.seconds, megabytes / app.seconds, app.peakMemoryMiB,
                app.exitCode, appFiles, 2 * sounds);
    std::printf("  %-12s %8.2f s  %7.1f MB/s  peak %6.1f MiB  exit %d, %d of %d files\n", "curl",
                curl.seconds, megabytes / curl.seconds, curl.peakMemoryMiB, curl.exitCode,
                curlFiles, 2 * sounds);
    // A companion run of 12 s against 10 s for curl prints 1.20x, right at the goal.
    std::printf("  app/curl: %.2fx the time (goal: at most 1.2x); app peak memory %.1f MiB "
                "(goal: at most 64 MiB)\n",
                app.seconds / curl.seconds, app.peakMemoryMiB);
    return 0;
}
