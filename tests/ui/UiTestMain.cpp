// GoogleTest main for the widget tests: like the shared main it gives the process a home,
// configuration and temporary folder of its own, but runs the tests inside a QApplication
// (widgets, fonts and painting need one). Tests run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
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
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
