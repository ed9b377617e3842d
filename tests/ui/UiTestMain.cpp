// GoogleTest main for the widget tests: like the shared main it isolates the home, but runs
// the tests inside a QApplication (widgets, fonts and painting need one). Tests run with
// QT_QPA_PLATFORM=offscreen.
#include "support/IsolatedHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const quorvel::test::IsolatedHome home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
