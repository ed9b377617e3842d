#include "app/RunEndNotifier.h"
#include "core/GenerationRuns.h"
#include "core/RunRequest.h"
#include "core/SoundLibraryModel.h"
#include "services/DefaultGeneratorModel.h"
#include "support/Gate.h"
#include "support/ReplicateFixture.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace quorvel {
namespace {

// A stand-in of the desktop's notification service on the test's bus: the methods of
// org.freedesktop.Notifications that a client calls, each notice kept as it came.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Notice> received;

public slots:
    uint Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.append({appName, appIcon, summary, body, hints});
        return static_cast<uint>(received.size());
    }
    QStringList GetCapabilities() {
        return {QStringLiteral("body"), QStringLiteral("body-markup")};
    }
};

template <typename Condition> void processEventsUntil(Condition done) {
    while (!done())
        QTest::qWait(5);
}

// A session bus of the test's own (dbus-daemon), the fake service on one connection to it and
// the application's notices on another; runs that the prediction service refuses at once.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer refuses the fork that starts the bus daemon from a process whose
        // loopback server already runs threads, and once told to allow it, reports accesses
        // that the server's lock orders: the notices are checked in the other builds.
        GTEST_SKIP() << "the bus daemon cannot be started under ThreadSanitizer";
#endif
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(-1) || !daemon.waitForReadyRead(-1))
            GTEST_SKIP() << "dbus-daemon does not start here";
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("notification-service")));
        app = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("application")));
        ASSERT_TRUE(service->isConnected() && app->isConnected());
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.Notifications")));
        replicate.server().handle(
            "GET", lookup, [held = held, opened = gate.opened](const test::RecordedRequest&) {
                if (*held)
                    opened.wait();
                return test::LoopbackServer::json(404, R"({"detail":"Not found."})");
            });
        runs = std::make_unique<GenerationRuns>(defaultRunServices(), library);
        notifier = std::make_unique<RunEndNotifier>(*runs, DesktopNotifier(*app));
    }

    void TearDown() override {
        notifier.reset();
        for (const QString& name :
             {QStringLiteral("notification-service"), QStringLiteral("application")})
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished(-1);
    }

    // Runs `prompt` to its end (a failure: the model is not found), or, with `stopped`, stops
    // it while it waits for the service.
    void runToItsEnd(const QString& prompt, bool stopped = false) {
        bool ended = false;
        const QMetaObject::Connection connection =
            QObject::connect(runs.get(), &GenerationRuns::finished, [&ended] { ended = true; });
        *held = stopped;
        const int asked = replicate.server().count(lookup);
        const QUuid run = runs->start(RunRequest::compose(
            prompt, 128, std::nullopt, {StemType::drums}, QStringLiteral("ada@example.com")));
        if (stopped) {
            processEventsUntil([&] { return replicate.server().count(lookup) > asked; });
            runs->stop(run);
        }
        processEventsUntil([&ended] { return ended; });
        QObject::disconnect(connection);
    }

    // Every notice sent so far has reached the service: a call sent after them on the same
    // connection has been answered.
    void settle() {
        QDBusPendingCallWatcher answered(app->asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"))));
        processEventsUntil([&answered] { return answered.isFinished(); });
        ASSERT_FALSE(answered.isError()) << answered.error().message().toStdString();
    }

    QProcess daemon;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> app;
    FakeNotifications fake;
    test::ReplicateFake replicate;
    const QString lookup = replicate.api(QStringLiteral("/models/google/lyria-2"));
    // While set, the model lookup waits (until the test ends).
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    test::Gate gate;
    SoundLibraryModel library;
    std::unique_ptr<GenerationRuns> runs;
    std::unique_ptr<RunEndNotifier> notifier;
};

// A run that ends while no window of the application is active is told to the desktop, its
// prompt and failure read as text; one the user stopped, or one that ends under an active
// window, is not.
TEST_F(NotificationTest, ARunThatEndsWhileNoWindowIsActiveRaisesANotice) {
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    runToItsEnd(QStringLiteral("dub & <b>dark</b>"));
    processEventsUntil([this] { return !fake.received.isEmpty(); });
    const FakeNotifications::Notice notice = fake.received.first();
    EXPECT_EQ(notice.appName, QStringLiteral("Quorvel"));
    EXPECT_EQ(notice.appIcon, QStringLiteral("org.quorvel.Quorvel"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.quorvel.Quorvel"));
    EXPECT_EQ(notice.summary, QStringLiteral("Your sound could not be made"));
    EXPECT_TRUE(notice.body.startsWith(
        QStringLiteral("\u201Cdub &amp; &lt;b&gt;dark&lt;/b&gt;, 128 bpm\u201D: ")))
        << notice.body.toStdString();
    EXPECT_TRUE(notice.body.contains(QStringLiteral("Not found."))) << notice.body.toStdString();

    runToItsEnd(QStringLiteral("stopped"), true);
    settle();
    EXPECT_EQ(fake.received.size(), 1);

    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_NE(QApplication::activeWindow(), nullptr);
    runToItsEnd(QStringLiteral("calm sea"));
    settle();
    EXPECT_EQ(fake.received.size(), 1);
}

} // namespace
} // namespace quorvel

#include "NotificationTest.moc"
