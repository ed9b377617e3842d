// GoogleTest main for the toolkit-free layers: an isolated home, and the tests run inside a
// QCoreApplication so that queued hand-offs to the main thread and event loops work as in
// the programs.
#include "support/IsolatedHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const quorvel::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
