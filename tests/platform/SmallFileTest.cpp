/*
 * Checks that small files are read whole and that everything else is turned down with a stated
 * problem, then that configuration lookups built on this stay usable. Each case creates one kind
 * of file at a path and reads it straight away. The dangerous kinds are those that would block,
 * never end or fill memory: a FIFO, an endless device and a huge file. Captured diagnostics show
 * how many lines a refusal leaves and that they do not reveal the value.
 */
#include "platform/SmallFile.h"
#include "platform/Configuration.h"
#include "support/AudioFixtures.h"
#include "support/ReplicateFixture.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quorvel;
using platform::SmallFileProblem;

namespace {

// A file of `size` bytes that takes no room on disk.
void makeSparse(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does here,
// so a reader that simply opens the path would hang the test instead of failing it.
void makeFifo(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

// The name serves twice, as the file's name in the temporary folder and as the text shown when a
// check fails, so it must be unique in the list.
struct Kind {
    const char* name;
    std::function<void(const QString&)> make;
    SmallFileProblem problem;
};

TEST(SmallFileTest, ReadsOnlySmallRegularFiles) {
    // The limit is inclusive: 1,048,576 bytes are read and 1,048,577 are too large. Links are
    // judged by what they point to, so one to a small file is accepted and one to a device is not.
    const QList<Kind> kinds = {
        {"small", [](const QString& path) { test::writeBytes(path, "{}"); },
         SmallFileProblem::none},
        {"exactly the limit",
         [](const QString& path) { test::writeBytes(path, QByteArray(1024 * 1024, 'x')); },
         SmallFileProblem::none},
        {"link to a small file",
         [](const QString& path) {
             test::writeBytes(path + QStringLiteral(".target"), "{}");
             QFile::link(path + QStringLiteral(".target"), path);
         },
         SmallFileProblem::none},
        {"missing", [](const QString&) {}, SmallFileProblem::missing},
        {"link to /dev/zero",
         [](const QString& path) { QFile::link(QStringLiteral("/dev/zero"), path); },
         SmallFileProblem::notRegular},
        {"FIFO without a writer", makeFifo, SmallFileProblem::notRegular},
        {"folder", [](const QString& path) { QDir().mkdir(path); }, SmallFileProblem::notRegular},
        {"one byte over", [](const QString& path) { makeSparse(path, 1024 * 1024 + 1); },
         SmallFileProblem::tooLarge},
        {"2 GiB sparse", [](const QString& path) { makeSparse(path, qint64(2) << 30); },
         SmallFileProblem::tooLarge},
    };
    QTemporaryDir dir;
    for (const Kind& kind : kinds) {
        // Slashes would be taken as folders that do not exist, so "link to /dev/zero" becomes
        // "link to _dev_zero".
        const QString path = dir.filePath(QString::fromLatin1(kind.name).replace(u'/', u'_'));
        kind.make(path);
        const platform::SmallFile file = platform::readSmallFile(path);
        EXPECT_EQ(file.problem, kind.problem) << kind.name;
        // Bytes and problem text exclude each other: a file that was read has bytes and no text, a
        // refused one has text and no bytes.
        EXPECT_EQ(file.bytes.has_value(), kind.problem == SmallFileProblem::none) << kind.name;
        EXPECT_EQ(file.problemText.isEmpty(), kind.problem == SmallFileProblem::none) << kind.name;
    }
}

TEST(ConfigurationTest, ConfigPlistThatIsNoSmallFileIsSkippedWithOneLine) {
    // The size is shifted as a 64-bit number, because 2 GiB is 2,147,483,648, one more than a
    // 32-bit int can hold.
    const QList<std::function<void(const QString&)>> makers = {
        makeFifo, [](const QString& path) { makeSparse(path, qint64(2) << 30); }};
    for (const auto& make : makers) {
        test::ScopedResources resources;
        make(QDir(resources.path()).filePath(QStringLiteral("Config.plist")));
        // Capturing has to begin before the lookup, or the line that the lookup writes would be
        // missed.
        const test::CapturedDiagnostics diagnostics;
        EXPECT_EQ(platform::configPlistString(QStringLiteral("SUPABASE_URL")), std::nullopt);
        const QStringList lines = diagnostics.lines();
        // Exactly one line, neither silence nor repeats. The ASSERT also guards first() below,
        // which must not be called on an empty list.
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(u"Skipping property list "))
            << lines.first().toStdString();
    }
}

// A value that would carry a line break into a request header is refused from either
// source, with a line that names the key and keeps the value to itself.
TEST(ConfigurationTest, ValuesWithControlCharactersAreRefused) {
    // A full line break with a header after it, a lone CR, a tab and the DEL character: the rule
    // covers control characters in general, at the end of a value as well as inside it.
    const QList<QString> values = {QStringLiteral("r8_secret\r\nX-Injected: 1"),
                                   QStringLiteral("r8_secret\r"), QStringLiteral("r8_\tsecret"),
                                   QStringLiteral("r8_secret\x7f")};
    for (const QString& value : values) {
        test::ScopedEnvironment environment;
        environment.set("QUORVEL_TEST_KEY", value.toUtf8());
        test::ScopedResources resources;
        // The same value is placed in both sources, so each lookup below meets it in its own
        // source and has to refuse it by itself.
        resources.writeConfig({{QStringLiteral("QUORVEL_TEST_KEY"), value}});
        const test::CapturedDiagnostics diagnostics;

        EXPECT_EQ(platform::environmentValue("QUORVEL_TEST_KEY"), std::nullopt);
        EXPECT_EQ(platform::configPlistString(QStringLiteral("QUORVEL_TEST_KEY")), std::nullopt);
        const QStringList lines = diagnostics.lines();
        // Two lines, one for each source that was asked.
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        for (const QString& line : lines) {
            EXPECT_TRUE(line.contains(u"QUORVEL_TEST_KEY")) << line.toStdString();
            // All four values contain "secret", so finding that word in a line would mean part of
            // the value had been written out.
            EXPECT_FALSE(line.contains(u"secret")) << line.toStdString();
        }
    }
    // Ordinary values, spaces inside included, pass unchanged.
    test::ScopedEnvironment environment;
    // The counterpart to the refusals: a space is no control character, so a check that was too
    // strict would fail here.
    environment.set("QUORVEL_TEST_KEY", "r8_ok value");
    EXPECT_EQ(platform::environmentValue("QUORVEL_TEST_KEY"), QStringLiteral("r8_ok value"));
}

} // namespace
