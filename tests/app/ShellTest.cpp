/*
 * Drives the shell's real windows with typed text, clicks and shortcuts, and judges them by their
 * current screen, size, rendered pixels and the shell's list of windows. The session state lives
 * in one authentication view model, which each test builds before the shell that follows it. The
 * start-up check and the replies of the fake services arrive through the event loop, so a test has
 * to run that loop before it can see their effect. Style, palette, environment and the stored
 * session are shared by the whole process, which is why the fixture sets them anew for each test.
 */
#include "app/Shell.h"
#include "Rendering.h"
#include "accounts/AuthenticationViewModel.h"
#include "app/Appearance.h"
#include "app/MainWindow.h"
#include "app/QuitQuestion.h"
#include "app/Workspace.h"
#include "core/GenerationRuns.h"
#include "core/RunRequest.h"
#include "fakes/FakeAuthServer.h"
#include "platform/AwaitFuture.h"
#include "platform/KeyValueStore.h"
#include "support/Gate.h"
#include "support/ReplicateFixture.h"
#include "support/ScopedEnvironment.h"
#include "ui/kit/Typography.h"
#include "ui/signin/PasswordField.h"
#include "ui/signin/SignInField.h"
#include "ui/signin/SignInView.h"
#include "ui/signin/SubmitButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvel;

namespace {

const QString ada = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("right-password");

// Returns at once when the check is already over: its signal would not come again, and the loop
// below would never quit.
void awaitSessionCheck(AuthenticationViewModel& auth) {
    if (!auth.isCheckingSession())
        return;
    QEventLoop loop;
    QObject::connect(&auth, &AuthenticationViewModel::sessionCheckFinished, &loop,
                     &QEventLoop::quit);
    loop.exec();
}

// Has no time limit, so a condition that never comes true hangs the test instead of failing it.
// The condition is tested before the first wait, and each wait runs the event loop for about 5 ms.
template <typename Condition> void processEventsUntil(Condition done) {
    while (!done())
        QTest::qWait(5);
}

// Presses a shortcut in `window` as the user would: in the active window.
void press(QWidget* window, Qt::Key key) {
    // Qt matches a window's shortcuts against the active window, so without this line the key
    // could reach the widget and trigger nothing.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, key, Qt::ControlModifier);
}

// Null when the window shows another screen, so tests use it both to reach the form and to prove
// that it is gone.
SignInView* signInOf(const MainWindow& window) {
    return qobject_cast<SignInView*>(window.currentScreen());
}

// Whether a colour belongs to the light scheme: light and not far from grey or sky blue.
bool isLight(const QColor& colour) {
    // HSL lightness is the mean of the largest and smallest channel: QColor(30, 30, 32) gives (32
    // + 30) / 2 / 255, about 0.12, and white gives 1.
    return colour.lightnessF() > 0.8;
}

// The fake auth service with one account, and this process pointed at it. Every test starts
// without a stored session and with the light look of the program.
class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        // Must come before a test builds its view model, whose start-up check would otherwise find
        // the session an earlier test left behind.
        QFile::remove(platform::KeyValueStore::standardFilePath());
        fakes::FakeAuthOptions options;
        options.anonKey = QStringLiteral("anon-key");
        options.passwordIterations = 1000;
        fake = std::make_unique<fakes::FakeAuthServer>(options);
        // The address is known only once the server has started, and the key has to equal the one
        // given to the fake's options above.
        environment.set("SUPABASE_URL", fake->start().toUtf8())
            .set("SUPABASE_ANON_KEY", "anon-key");
        fake->addUser(ada, password);
        // Undoes the style and palette that a test such as DarkDesktopStillDrawsLight puts on the
        // application.
        Shell::prepare();
    }

    // Members are destroyed in reverse order, so the environment object goes first, while the
    // server it names still exists.
    std::unique_ptr<fakes::FakeAuthServer> fake;
    test::ScopedEnvironment environment;
};

TEST_F(ShellTest, WindowsFollowTheSessionWithFreshScreens) {
    AuthenticationViewModel auth;
    Shell shell(auth);
    // Opened before the check has ended, so the window has to start on the sign-in screen and
    // settle afterwards.
    MainWindow* window = shell.openWindow();
    awaitSessionCheck(auth);
    SignInView* signIn = signInOf(*window);
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(window->minimumSize(), QSize(500, 550));

    signIn->emailField()->lineEdit()->setText(ada);
    signIn->passwordField()->lineEdit()->setText(password);
    // A QPointer turns null when its object is destroyed. Waiting for that below proves the old
    // screen, with the typed password in it, is deleted and not just hidden. From then on signIn
    // dangles, so the screen is looked up again.
    QPointer<SignInView> first = signIn;
    QTest::mouseClick(signIn->submitButton(), Qt::LeftButton);
    processEventsUntil([&] { return !window->showsSignIn(); });
    processEventsUntil([&] { return first.isNull(); });
    EXPECT_EQ(signInOf(*window), nullptr);
    EXPECT_EQ(window->minimumSize(), QSize(920, 680));
    // Asks for less than the composer's minimum; Qt has to hold the window at 920 by 680 or more.
    window->resize(600, 600);
    EXPECT_GE(window->width(), 920);
    EXPECT_GE(window->height(), 680);

    // Another window of the same session shows the composer too.
    press(window, Qt::Key_N);
    ASSERT_EQ(shell.windows().size(), 2);
    EXPECT_FALSE(shell.windows().last()->showsSignIn());

    // The future carries an optional error, so an empty value means success.
    EXPECT_EQ(platform::awaitFuture(auth.signOut()), std::nullopt);
    // Both windows must have returned to an empty form, though the sign-out was made on the view
    // model and in neither of them.
    for (MainWindow* each : shell.windows()) {
        const SignInView* fresh = signInOf(*each);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->email().isEmpty());
        EXPECT_TRUE(fresh->password().isEmpty());
        EXPECT_EQ(each->minimumSize(), QSize(500, 550));
        each->resize(100, 100);
        // expandedTo takes the larger value of each dimension, so the two sides are equal only if
        // the window is at least 500 wide and 550 high.
        EXPECT_EQ(each->size().expandedTo(QSize(500, 550)), each->size());
    }
}

TEST_F(ShellTest, StoredSessionOpensTheComposerWithoutAnyAction) {
    {
        // Lives only in this block: the view model built after it can learn of the session only
        // from what was stored.
        AuthenticationViewModel earlierRun;
        awaitSessionCheck(earlierRun);
        ASSERT_EQ(platform::awaitFuture(earlierRun.signIn(ada, password)), std::nullopt);
    }
    AuthenticationViewModel auth;
    Shell shell(auth);
    MainWindow* window = shell.openWindow();
    // The sign-in screen stands only for the moment of the check.
    EXPECT_TRUE(window->showsSignIn());
    awaitSessionCheck(auth);
    EXPECT_FALSE(window->showsSignIn());
    EXPECT_EQ(auth.currentUserEmail(), ada);
}

TEST_F(ShellTest, DarkDesktopStillDrawsLight) {
    QPalette dark(QColor(30, 30, 32));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    // The fixture has already prepared the application once. Replacing the style and palette here
    // makes the second call prove that it overrides whatever is set.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QApplication::setPalette(dark);
    Shell::prepare();

    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // What the screens do not draw (tooltips, the fields' own menus) is in their face too.
    EXPECT_EQ(QApplication::font().families(), openRunde(12, QFont::Normal).families());
    AuthenticationViewModel auth;
    // Ends the check before the window opens, so no change of screen can fall between the layout
    // and the picture.
    awaitSessionCheck(auth);
    Shell shell(auth);
    MainWindow* window = shell.openWindow();
    window->resize(720, 720);
    QApplication::processEvents();
    const SignInView& signIn = *signInOf(*window);

    const QImage signInImage = test::render(*window, 1);
    // geometry() is relative to the field's parent, while the picture covers the whole window, so
    // the rectangle is moved into window coordinates.
    const QRect field = signIn.emailField()->geometry().translated(
        signIn.emailField()->parentWidget()->mapTo(window, QPoint()));
    EXPECT_COLOUR(test::colourAt(signInImage, field.center() + QPoint(80, 0)), QColor(Qt::white));
    EXPECT_TRUE(isLight(test::colourAt(signInImage, QPointF(5, 5))));
    // The window is 720 by 720, so this point lies in the middle, 10 pixels above the bottom edge.
    EXPECT_TRUE(isLight(test::colourAt(signInImage, QPointF(360, 710))));

    ASSERT_EQ(platform::awaitFuture(auth.signIn(ada, password)), std::nullopt);
    ASSERT_FALSE(window->showsSignIn());
    QApplication::processEvents();
    const QImage composer = test::render(*window, 1);
    // The composer's minimum width of 920 has widened the window, so these points are taken from
    // its present size instead of the 720 set earlier.
    for (const QPointF point : {QPointF(5, 5), QPointF(window->width() / 2.0, 5),
                                QPointF(window->width() - 5.0, window->height() - 5.0)})
        EXPECT_TRUE(isLight(test::colourAt(composer, point)))
            << qPrintable(test::describe(test::colourAt(composer, point)));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              lightPalette().color(QPalette::Window));
}

TEST_F(ShellTest, GeometryOfTheLastClosedWindowIsRememberedForTheNextRun) {
    AuthenticationViewModel auth;
    {
        Shell shell(auth);
        MainWindow* window = shell.openWindow();
        // Larger than the sign-in screen's minimum of 500 by 550, so the size is not clamped and
        // can be compared exactly afterwards.
        window->setGeometry(40, 20, 640, 570);
        press(window, Qt::Key_W);
        QApplication::processEvents();
        EXPECT_TRUE(shell.windows().isEmpty());
    }
    // The first shell is already destroyed, so the geometry must have been kept outside it.
    Shell nextRun(auth);
    const MainWindow* window = nextRun.openWindow();
    EXPECT_EQ(window->geometry(), QRect(40, 20, 640, 570));
}

TEST_F(ShellTest, CtrlWClosesOneWindowAndCtrlQEndsTheApplication) {
    AuthenticationViewModel auth;
    Shell shell(auth);
    MainWindow* first = shell.openWindow();
    press(first, Qt::Key_N);
    press(first, Qt::Key_N);
    ASSERT_EQ(shell.windows().size(), 3);
    press(shell.windows().last(), Qt::Key_W);
    QApplication::processEvents();
    EXPECT_EQ(shell.windows().size(), 2);

    bool quitting = false;
    // The slot has no context object and writes to a local variable, so it is disconnected before
    // that variable goes out of scope.
    const QMetaObject::Connection connection =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quitting] { quitting = true; });
    // Quitting has an effect only while exec() runs, so the key is pressed from a timer that fires
    // once the loop has started.
    QTimer::singleShot(0, first, [first] { press(first, Qt::Key_Q); });
    QApplication::exec();
    QObject::disconnect(connection);
    QApplication::processEvents();
    EXPECT_TRUE(quitting);
    EXPECT_TRUE(shell.windows().isEmpty());
}

// While a sound is being made (or waits its turn), closing the last window and Ctrl+Q ask
// first, without a loop of their own; Keep Making keeps the run and the window, Stop and Quit stops
// the run as Stop does and quits. A window that is not the last one closes without asking.
TEST_F(ShellTest, QuittingWhileASoundIsBeingMadeAsksFirst) {
    // The run waits at its first request until the test ends.
    test::ReplicateFake replicate;
    // Declared after the server and so destroyed before it: the handler that waits on the gate is
    // released before the server is torn down.
    test::Gate gate;
    const QString lookup = replicate.api(QStringLiteral("/models/google/lyria-2"));
    replicate.server().handle("GET", lookup, [opened = gate.opened](const test::RecordedRequest&) {
        opened.wait();
        return test::LoopbackServer::json(500, "down");
    });
    AuthenticationViewModel auth;
    awaitSessionCheck(auth);
    Shell shell(auth);
    MainWindow* window = shell.openWindow();
    GenerationRuns& runs = shell.workspace().runs();
    // Stays empty until a run finishes, which is how the loop below shows that Keep Making left
    // the runs alone.
    std::optional<GenerationRuns::Outcome> ended;
    QObject::connect(
        &runs, &GenerationRuns::finished,
        [&ended](const QUuid&, const GenerationRuns::Outcome& outcome) { ended = outcome; });
    runs.start(RunRequest::compose(QStringLiteral("dark techno"), 128, std::nullopt,
                                   {StemType::drums}, ada));
    // Once the request has arrived, the run is certainly in progress and held there by the gate.
    processEventsUntil([&] { return replicate.server().count(lookup) == 1; });

    press(window, Qt::Key_N);
    ASSERT_EQ(shell.windows().size(), 2);
    // With two windows open the close is accepted at once and raises no question.
    EXPECT_TRUE(shell.windows().last()->close());
    EXPECT_EQ(shell.quitQuestion(), nullptr);

    // The order matters: the first round sees one run, and the second adds another that stays
    // queued, which gives "2 sounds" with "1 waiting".
    for (const bool byShortcut : {false, true}) {
        SCOPED_TRACE(byShortcut ? "Ctrl+Q" : "closing the last window");
        if (byShortcut) {
            // A second run, waiting its turn behind the first, counts too.
            runs.setMaxInFlight(1);
            runs.start(RunRequest::compose(QStringLiteral("deep house"), 124, std::nullopt,
                                           {StemType::bass}, ada));
            press(window, Qt::Key_Q);
        } else {
            // False means the window refused to close.
            EXPECT_FALSE(window->close());
        }
        // The close or key press has already returned, so the question stands open without
        // blocking and can be examined here.
        QuitQuestion* question = shell.quitQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->isVisible());
        EXPECT_EQ(question->parentWidget(), window);
        EXPECT_EQ(question->windowModality(), Qt::WindowModal);
        EXPECT_EQ(question->text(),
                  byShortcut
                      ? QStringLiteral("2 sounds are still being made (1 waiting). Stop them and "
                                       "quit?")
                      : QStringLiteral("A sound is still being made. Stop it and quit?"));
        EXPECT_EQ(question->keepMakingButton()->text(), QStringLiteral("Keep Making"));
        EXPECT_EQ(question->stopAndQuitButton()->text(), QStringLiteral("Stop and Quit"));
        QTest::mouseClick(question->keepMakingButton(), Qt::LeftButton);
        // The question goes away through the event loop; waiting for it makes the next round meet
        // a new one.
        processEventsUntil([&] { return shell.quitQuestion() == nullptr; });
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(shell.windows().size(), 1);
        EXPECT_TRUE(runs.hasRunsInProgress());
        EXPECT_FALSE(ended.has_value());
    }

    bool quitting = false;
    const QMetaObject::Connection connection =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quitting] { quitting = true; });
    // The key press raises the question before it returns, so the button can be clicked in the
    // same call.
    QTimer::singleShot(0, window, [&shell, window] {
        press(window, Qt::Key_Q);
        QTest::mouseClick(shell.quitQuestion()->stopAndQuitButton(), Qt::LeftButton);
    });
    QApplication::exec();
    QObject::disconnect(connection);
    // The runs may end only after the application's loop has, so events are processed further.
    // Each finished signal overwrites the outcome, and the checks below read the last one.
    processEventsUntil([&] { return !runs.hasRunsInProgress(); });
    EXPECT_TRUE(quitting);
    EXPECT_TRUE(shell.windows().isEmpty());
    EXPECT_TRUE(ended->cancelled);
    EXPECT_FALSE(ended->resumable);
    EXPECT_FALSE(runs.hasRunsInProgress());
}

// A window opened with Ctrl+N stands a little below and right of the one it came from, as
// large, but never beyond the screen's available area, however the first one stands.
TEST_F(ShellTest, ANewWindowFitsTheScreen) {
    AuthenticationViewModel auth;
    Shell shell(auth);
    MainWindow* first = shell.openWindow();
    const QRect room = first->screen()->availableGeometry();
    // The third case leaves no room for a shift: QRect's right edge is left + width - 1, so the
    // window ends at room.right() - 530 + 520 - 1, 11 pixels short of the edge, and its bottom is
    // 1 pixel short.
    const QRect cases[] = {
        {room.left(), room.top(), 500, 550},                 // room to cascade
        room,                                                // as large as the screen
        {room.right() - 530, room.bottom() - 560, 520, 560}, // in the corner
    };
    for (const QRect& placed : cases) {
        SCOPED_TRACE(placed.x());
        first->setGeometry(placed);
        press(first, Qt::Key_N);
        MainWindow* second = shell.windows().last();
        ASSERT_NE(second, first);
        EXPECT_TRUE(room.contains(second->frameGeometry()))
            << second->frameGeometry().x() << "," << second->frameGeometry().y() << " "
            << second->frameGeometry().width() << "x" << second->frameGeometry().height();
        // What the window decoration adds to the size. A first window as large as the screen must
        // give a second one smaller by this amount, so that its frame still fits.
        const QSize frame = first->frameGeometry().size() - first->size();
        EXPECT_EQ(second->size(), first->size().boundedTo(room.size() - frame));
        // The exact offset of 28 is expected only where the shifted window fits; in the other
        // cases only its size and its place within the screen are checked.
        if (placed.right() + 28 < room.right() && placed.bottom() + 28 < room.bottom()) {
            EXPECT_EQ(second->pos(), first->pos() + QPoint(28, 28));
        }
        // Leaves the first window alone again, so that last() is the new window in the next round.
        second->close();
        QApplication::processEvents();
    }
}

} // namespace
