// GoogleTest main for the toolkit-free layers. Every test process gets a home, a
// configuration folder and a temporary folder of its own, so no test reads or writes the
// developer's documents, settings or downloads; the tests run inside a QCoreApplication so
// that queued hand-offs to the main thread and event loops work as in the programs.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    qputenv("TMPDIR", root + "/tmp");
    QDir(home.path()).mkpath(QStringLiteral("tmp"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
