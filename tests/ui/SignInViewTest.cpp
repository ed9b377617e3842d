/*
 * Drives the sign-in screen, shown offscreen, with synthetic key and mouse events and checks what
 * its fields, buttons, card and error line end up showing. A view wraps a view model that the test
 * declares before it, so the model is destroyed after the view. Where a test needs the session to
 * stay busy, the model talks to a loopback server whose handler blocks on a shared future until
 * the promise behind it is set. Most expectations come from tables of cases, and each case builds
 * its own view or logo, so nothing typed or loaded leaks into the next.
 */
#include "ui/signin/SignInView.h"
#include "Rendering.h"
#include "accounts/AuthenticationViewModel.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnvironment.h"
#include "ui/kit/Logo.h"
#include "ui/kit/Palette.h"
#include "ui/signin/ErrorLine.h"
#include "ui/signin/EyeButton.h"
#include "ui/signin/ModeSwitchButton.h"
#include "ui/signin/PasswordField.h"
#include "ui/signin/SignInCard.h"
#include "ui/signin/SignInField.h"
#include "ui/signin/SignInHeader.h"
#include "ui/signin/SubmitButton.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvel;

namespace {

// Sign-in posts here. The held handler is registered on this path and the server's request count
// is read by it; creating an account posts to a path of its own.
const QString tokenPath = QStringLiteral("/auth/v1/token");

// Types `text` into `widget` one character at a time, as a keyboard would (also characters
// that have no key of their own).
void typeInto(QWidget* widget, const QString& text) {
    // Events are sent straight to the widget and handled before the next character, so this
    // neither needs nor moves the keyboard focus. The key code is unknown, so the event's text
    // alone says what to insert. An empty `text` sends nothing.
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

// A sign-in screen shown (offscreen) in an active window of its own.
struct ShownView {
    // The view model is taken by reference and stays the caller's, so a test can set an error on
    // it or ask whether it is loading while the view is shown.
    explicit ShownView(AuthenticationViewModel& auth)
        : view(auth) {
        // Larger than the screen's minimum of 500 by 550, so the card has room to grow when an
        // error or the second password entry appears.
        view.resize(720, 720);
        view.show();
        // Qt gives keyboard focus only inside the active window; without this, focusWidget() would
        // stay null and the focus and Tab order checks would fail. Processing events afterwards
        // lets the activation and the first layout settle before anything is measured.
        QApplication::setActiveWindow(&view);
        QApplication::processEvents();
    }
    QLineEdit* email() const { return view.emailField()->lineEdit(); }
    QLineEdit* password() const { return view.passwordField()->lineEdit(); }
    void typeEmail(const QString& text) { typeInto(email(), text); }
    void typePassword(const QString& text) { typeInto(password(), text); }

    SignInView view;
};

// Holds every request to a route until the test lets it go (at the latest when it ends), so
// that the session stays busy meanwhile.
struct HeldRoute {
    // Declared before `released`, whose initialiser takes its future from this promise.
    std::promise<void> promise;
    // Shared, because more than one request can wait at the same time and a single release has to
    // free them all.
    std::shared_future<void> released = promise.get_future().share();
    bool isReleased = false;
    void release() {
        // The exchange sets the flag and returns its old value, so the promise is fulfilled once
        // however often this is called. The destructor calls it again after an explicit release,
        // and a second set_value() would throw.
        if (!std::exchange(isReleased, true))
            promise.set_value();
    }
    ~HeldRoute() { release(); }
};

// An account session configured against a loopback server whose sign-in requests are held.
class BusySession {
public:
    // Default member initialisers have run by now, so the server and `hold` exist. The view model
    // is created last, once the environment names the loopback server.
    BusySession() {
        // Captures a copy of the shared future, not the HeldRoute, so a waiting handler does not
        // depend on how long that object lives.
        server.handle("POST", tokenPath, [released = hold->released](const auto&) {
            // Once released, each held request is answered with a 400, so a test never ends up
            // signed in.
            released.wait();
            return test::LoopbackServer::json(
                400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})");
        });
        environment.set("SUPABASE_URL", server.url().toUtf8()).set("SUPABASE_ANON_KEY", "key");
        auth = std::make_unique<AuthenticationViewModel>();
    }
    // Lets the waiting handlers go first, so that tearing down the view model does not have to
    // contend with a request nobody answers. The model is then destroyed while the server and the
    // environment are still in place.
    ~BusySession() {
        hold->release();
        auth.reset();
    }

    // The first member is destroyed last, so the server outlives the hold, the environment and the
    // view model.
    test::LoopbackServer server;
    std::shared_ptr<HeldRoute> hold = std::make_shared<HeldRoute>();
    test::ScopedEnvironment environment;
    // A pointer, so that creation can wait until the constructor has set the environment and the
    // destructor can choose the moment of destruction.
    std::unique_ptr<AuthenticationViewModel> auth;
};

// Each case edits a fresh field and then compares two things: the password the view reports, and
// the text on display, which is bullets unless the case left the password shown.
TEST(SignInViewTest, PasswordFieldHoldsExactlyWhatWasTyped) {
    struct Case {
        const char* name;
        // Gets the line edit for keys and the whole field as well, because one case also has to
        // click the eye button.
        std::function<void(QLineEdit*, PasswordField&)> edit;
        QString password;
    };
    auto type = [](QLineEdit* field, const char* text) {
        typeInto(field, QString::fromUtf8(text));
    };
    auto key = [](QLineEdit* field, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(field, key, modifiers);
    };
    // Goes through the real clipboard and the keyboard shortcut, so a selection in the field is
    // replaced just as it would be for a user.
    auto paste = [key](QLineEdit* field, const QString& text) {
        QApplication::clipboard()->setText(text);
        key(field, Qt::Key_V, Qt::ControlModifier);
    };
    const QList<Case> cases{
        {"typing", [&](QLineEdit* f, PasswordField&) { type(f, "abc"); }, QStringLiteral("abc")},
        {"deleting the last",
         [&](QLineEdit* f, PasswordField&) {
             type(f, "abc");
             key(f, Qt::Key_Backspace);
         },
         QStringLiteral("ab")},
        {"typing in the middle",
         [&](QLineEdit* f, PasswordField&) {
             // Home puts the cursor at 0 and Right moves it to 1, so "XY" lands between "a" and
             // "b".
             type(f, "abcd");
             key(f, Qt::Key_Home);
             key(f, Qt::Key_Right);
             type(f, "XY");
         },
         QStringLiteral("aXYbcd")},
        {"deleting in the middle",
         [&](QLineEdit* f, PasswordField&) {
             // Two steps left take the cursor from 4 to 2, and Backspace then removes the "b"
             // before it.
             type(f, "abcd");
             key(f, Qt::Key_Left);
             key(f, Qt::Key_Left);
             key(f, Qt::Key_Backspace);
         },
         QStringLiteral("acd")},
        {"pasting over everything, same length",
         [&](QLineEdit* f, PasswordField&) {
             // The text has four characters before and after, so a change of length could not give
             // the replacement away.
             type(f, "abcd");
             key(f, Qt::Key_A, Qt::ControlModifier);
             paste(f, QStringLiteral("wxyz"));
         },
         QStringLiteral("wxyz")},
        {"pasting over a part",
         [&](QLineEdit* f, PasswordField&) {
             // The cursor goes from 6 to 5, then the two shifted steps select "de". Pasting "Q"
             // over it leaves "abc", "Q" and "f".
             type(f, "abcdef");
             key(f, Qt::Key_Left);
             key(f, Qt::Key_Left, Qt::ShiftModifier);
             key(f, Qt::Key_Left, Qt::ShiftModifier);
             paste(f, QStringLiteral("Q"));
         },
         QStringLiteral("abcQf")},
        {"a typed bullet is a character like any other",
         [&](QLineEdit* f, PasswordField&) { type(f, "a•b"); }, QStringLiteral("a•b")},
        {"shown, edited, hidden, edited, shown",
         [&](QLineEdit* f, PasswordField& field) {
             // Step by step: "ab" hidden, "abc" shown, "Zabc" hidden again, then shown and
             // shortened at the end to "Zab". The field finishes in clear text, so the display is
             // expected to match the password itself.
             type(f, "ab");
             field.eyeButton()->click();
             type(f, "c");
             field.eyeButton()->click();
             key(f, Qt::Key_Home);
             type(f, "Z");
             field.eyeButton()->click();
             key(f, Qt::Key_End);
             key(f, Qt::Key_Backspace);
         },
         QStringLiteral("Zab")},
    };
    AuthenticationViewModel auth;
    for (const Case& c : cases) {
        ShownView shown(auth);
        PasswordField& field = *shown.view.passwordField();
        c.edit(shown.password(), field);
        EXPECT_EQ(shown.view.password(), c.password) << c.name;
        // A hidden password shows one bullet (U+2022) per character, so "abc" appears as three.
        // The bullet typed in "a•b" looks the same as its neighbours on display, and only the
        // view's password tells them apart.
        const QString shownText =
            field.showPassword() ? c.password : QString(c.password.size(), QChar(0x2022));
        EXPECT_EQ(shown.password()->displayText(), shownText) << c.name;
    }
}

TEST(SignInViewTest, EyeButtonSwitchesBetweenHiddenAndClearKeepingTextAndCursor) {
    AuthenticationViewModel auth;
    ShownView shown(auth);
    PasswordField& field = *shown.view.passwordField();
    QLineEdit* edit = shown.password();
    // In words, hidden or clear: no one takes it for a password already typed.
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Password"));
    shown.typePassword(QStringLiteral("secret"));
    // Moves the cursor from 6 to 5, away from the end, so a toggle that reset it to the end would
    // be noticed.
    QTest::keyClick(edit, Qt::Key_Left);

    field.eyeButton()->click();
    EXPECT_TRUE(shown.view.showPassword());
    EXPECT_TRUE(field.eyeButton()->showsPassword());
    EXPECT_EQ(edit->displayText(), QStringLiteral("secret"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Password"));
    EXPECT_EQ(edit->cursorPosition(), 5);

    // Hiding again must restore the six bullets and still leave the cursor at 5.
    field.eyeButton()->click();
    EXPECT_FALSE(shown.view.showPassword());
    EXPECT_EQ(edit->displayText(), QStringLiteral("••••••"));
    EXPECT_EQ(edit->cursorPosition(), 5);
}

TEST(SignInViewTest, HiddenPasswordNeverReachesTheClipboard) {
    AuthenticationViewModel auth;
    ShownView shown(auth);
    shown.typePassword(QStringLiteral("secret"));
    // A known text instead of an empty clipboard: if copying or cutting wrote anything, even an
    // empty string, the comparison would fail.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Without a selection, Ctrl+C would have nothing to copy and the check would prove nothing.
    QTest::keyClick(shown.password(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(shown.password(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(shown.view.password(), QStringLiteral("secret"));
    // Cutting deletes the selection but copies nothing.
    QTest::keyClick(shown.password(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// Each row sets up one combination of fields, session state and mode, then reads the button's
// enabled state, caption and loading flag together.
TEST(SignInViewTest, SubmitButtonWorksOnlyWhenIdleWithBothFieldsFilled) {
    struct Case {
        const char* email;
        const char* password;
        bool loading;
        bool signUp;
        bool enabled;
        QString caption;
    };
    // Loading disables the button even with both fields filled, and the mode picks the caption in
    // either state. In the idle sign-up row the second password is never typed, yet the button is
    // enabled: a mismatch is refused on submitting, not by disabling the button.
    const QList<Case> cases{
        {"", "", false, false, false, QStringLiteral("Sign In")},
        {"ada@example.com", "", false, false, false, QStringLiteral("Sign In")},
        {"", "pw", false, true, false, QStringLiteral("Create Account")},
        {"ada@example.com", "pw", false, false, true, QStringLiteral("Sign In")},
        {"ada@example.com", "pw", false, true, true, QStringLiteral("Create Account")},
        {"ada@example.com", "pw", true, false, false, QStringLiteral("Signing In...")},
        {"ada@example.com", "pw", true, true, false, QStringLiteral("Creating...")},
        {"", "", true, false, false, QStringLiteral("Signing In...")},
    };
    for (const Case& c : cases) {
        BusySession session;
        ShownView shown(*session.auth);
        // The busy state is reached by a real submit with throwaway values. The held route keeps
        // it busy while the rest of the row is set up.
        if (c.loading) {
            shown.typeEmail(QStringLiteral("x@example.com"));
            shown.typePassword(QStringLiteral("x"));
            QTest::keyClick(shown.password(), Qt::Key_Return);
            ASSERT_TRUE(session.auth->isLoading());
            // typeInto() adds to what is already there, so the throwaway values have to go before
            // the row's own text is typed.
            shown.email()->clear();
            shown.password()->clear();
        }
        // Switched only after the submit, so the request in flight is a sign-in and goes to the
        // held route. A sign-up would post to a path this server has no handler for.
        if (c.signUp)
            shown.view.modeSwitch()->click();
        shown.typeEmail(QString::fromUtf8(c.email));
        shown.typePassword(QString::fromUtf8(c.password));
        SubmitButton& button = *shown.view.submitButton();
        const QString row = QStringLiteral("email '%1', password '%2', loading %3, sign-up %4")
                                .arg(QString::fromUtf8(c.email), QString::fromUtf8(c.password))
                                .arg(c.loading)
                                .arg(c.signUp);
        EXPECT_EQ(button.isEnabled(), c.enabled) << qPrintable(row);
        EXPECT_EQ(button.caption(), c.caption) << qPrintable(row);
        EXPECT_EQ(button.isLoading(), c.loading) << qPrintable(row);
    }
}

// Return follows looser rules than the button: it needs both fields, but it still submits while an
// earlier request is running, when the button would be disabled.
TEST(SignInViewTest, ReturnInPasswordFieldNeedsBothFieldsButNotAnIdleSession) {
    BusySession session;
    ShownView shown(*session.auth);
    shown.typeEmail(QStringLiteral("ada@example.com"));
    QTest::keyClick(shown.password(), Qt::Key_Return);
    EXPECT_FALSE(session.auth->isLoading()) << "submitted without a password";

    shown.typePassword(QStringLiteral("pw"));
    // Both fields are filled by now, so only the place where Return is pressed can explain that
    // nothing is sent.
    QTest::keyClick(shown.email(), Qt::Key_Return);
    EXPECT_FALSE(session.auth->isLoading()) << "Return in the e-mail field submitted";

    QTest::keyClick(shown.password(), Qt::Key_Return);
    EXPECT_TRUE(session.auth->isLoading());
    // The first request is still held here, so this second Return is pressed in a busy session.
    QTest::keyClick(shown.password(), Qt::Key_Return);
    // Waiting runs the event loop, which the second request needs in order to reach the server.
    // The check after the loop also rules out a third request.
    while (session.server.count(tokenPath) < 2)
        QTest::qWait(10);
    EXPECT_EQ(session.server.count(tokenPath), 2);
}

TEST(SignInViewTest, ModeSwitchDismissesTheErrorAndKeepsTheFields) {
    AuthenticationViewModel auth;
    ShownView shown(auth);
    shown.typeEmail(QStringLiteral("ada@example.com"));
    shown.typePassword(QStringLiteral("pw"));
    // Set directly on the view model, so the error line is tested without a server.
    auth.setErrorMessage(QStringLiteral("Invalid login credentials"));
    ASSERT_TRUE(shown.view.errorLine()->isVisible());

    ModeSwitchButton& modeSwitch = *shown.view.modeSwitch();
    // One click has to clear the error in the model as well as hide the line, and change the mode,
    // the captions and the placeholder together.
    QTest::mouseClick(&modeSwitch, Qt::LeftButton);
    EXPECT_EQ(auth.errorMessage(), std::nullopt);
    EXPECT_FALSE(shown.view.errorLine()->isVisible());
    EXPECT_TRUE(shown.view.isSignUp());
    EXPECT_EQ(shown.view.submitButton()->caption(), QStringLiteral("Create Account"));
    EXPECT_EQ(modeSwitch.question(), QStringLiteral("Already have an account?"));
    EXPECT_EQ(modeSwitch.action(), QStringLiteral("Sign in"));
    // A new password's rule shows before it is broken.
    EXPECT_EQ(shown.password()->placeholderText(), QStringLiteral("At least 6 characters"));
    EXPECT_EQ(shown.view.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(shown.view.password(), QStringLiteral("pw"));

    // Clicking again returns to signing in, with the question and action of the first state.
    QTest::mouseClick(&modeSwitch, Qt::LeftButton);
    EXPECT_FALSE(shown.view.isSignUp());
    EXPECT_EQ(modeSwitch.question(), QStringLiteral("Don't have an account?"));
    EXPECT_EQ(modeSwitch.action(), QStringLiteral("Sign up"));
}

// A new account asks for the password twice: the second entry shows only then, follows the
// eye button, and stands in the Tab order after the password's eye button and before submit.
TEST(SignInViewTest, RepeatedPasswordShowsOnlyWhenCreatingAnAccount) {
    AuthenticationViewModel auth;
    ShownView shown(auth);
    QLineEdit* repeat = shown.view.repeatField()->lineEdit();
    // The field's top left corner in view coordinates, taken before any switch and compared after
    // switching there and back.
    const QPoint fields = shown.view.passwordField()->mapTo(&shown.view, QPoint());
    // Records the focused widget before each Tab, beginning at the e-mail field. Five steps cover
    // all stops from e-mail to mode switch when signing in; with the second entry shown, the walk
    // ends one stop earlier, at the submit button.
    auto tabWalk = [&shown] {
        shown.email()->setFocus(Qt::OtherFocusReason);
        QList<QWidget*> walk;
        for (int step = 0; step < 5; ++step) {
            walk.append(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return walk;
    };
    EXPECT_FALSE(repeat->isVisible());
    // Both fields are filled before the walk because the submit button is enabled only then, and
    // Tab skips disabled widgets.
    shown.typeEmail(QStringLiteral("ada@example.com"));
    shown.typePassword(QStringLiteral("secret6"));
    EXPECT_EQ(tabWalk(), (QList<QWidget*>{shown.email(), shown.password(),
                                          shown.view.passwordField()->eyeButton(),
                                          shown.view.submitButton(), shown.view.modeSwitch()}));

    shown.view.modeSwitch()->click();
    // Lets the layout place the second entry before its visibility and the position of the fields
    // are checked.
    QApplication::processEvents();
    ASSERT_TRUE(repeat->isVisible());
    EXPECT_EQ(repeat->placeholderText(), QStringLiteral("Repeat the password"));
    EXPECT_EQ(repeat->echoMode(), QLineEdit::Password);
    // The card grows downwards: the fields stay under the pointer.
    EXPECT_EQ(shown.view.passwordField()->mapTo(&shown.view, QPoint()), fields);
    EXPECT_EQ(tabWalk(), (QList<QWidget*>{shown.email(), shown.password(),
                                          shown.view.passwordField()->eyeButton(), repeat,
                                          shown.view.submitButton()}));
    // The second entry has no toggle of its own in this test: the first field's eye button changes
    // the echo mode of both.
    shown.view.passwordField()->eyeButton()->click();
    EXPECT_EQ(repeat->echoMode(), QLineEdit::Normal);
    shown.view.passwordField()->eyeButton()->click();
    EXPECT_EQ(repeat->echoMode(), QLineEdit::Password);

    shown.view.modeSwitch()->click();
    QApplication::processEvents();
    EXPECT_FALSE(repeat->isVisible());
    EXPECT_EQ(shown.view.passwordField()->mapTo(&shown.view, QPoint()), fields);
}

// A new account whose two passwords differ is refused under the fields and nothing is sent;
// typing again takes the refusal away, and equal passwords create the account, by the button
// and by Return in the second entry alike. Signing in never looks at the second entry.
TEST(SignInViewTest, CreatingAnAccountNeedsThePasswordTwice) {
    const QString signUpPath = QStringLiteral("/auth/v1/signup");
    struct Case {
        const char* name;
        bool signUp;
        const char* repeated;
        bool byReturn;
        bool sent;
    };
    // "Secret6" differs from "secret6" only in case, so the comparison has to be case-sensitive.
    // An empty second entry counts as different.
    const QList<Case> cases{
        {"different, by the button", true, "secret7", false, false},
        {"different, by Return", true, "Secret6", true, false},
        {"not repeated", true, "", false, false},
        {"equal, by the button", true, "secret6", false, true},
        {"equal, by Return", true, "secret6", true, true},
        {"signing in ignores it", false, "other", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackServer server;
        // Both routes answer with the same error text, so a submit that was sent is recognised by
        // "Refused" and one stopped in the view by its own message.
        for (const QString& path : {signUpPath, tokenPath})
            server.handle("POST", path, [](const auto&) {
                return test::LoopbackServer::json(
                    400, R"({"code":"invalid_credentials","message":"Refused"})");
            });
        test::ScopedEnvironment environment;
        environment.set("SUPABASE_URL", server.url().toUtf8()).set("SUPABASE_ANON_KEY", "key");
        AuthenticationViewModel auth;
        ShownView shown(auth);
        QLineEdit* repeat = shown.view.repeatField()->lineEdit();
        const int plainHeight = shown.view.card()->height();
        if (c.signUp) {
            shown.view.modeSwitch()->click();
            QApplication::processEvents();
        }
        shown.typeEmail(QStringLiteral("ada@example.com"));
        shown.typePassword(QStringLiteral("secret6"));
        // Return in the password moves on to the second entry when it is shown.
        QTest::keyClick(shown.password(), Qt::Key_Return);
        // When signing in there is no second entry to move to, so the Return above already
        // submits. The click further down then meets a button disabled by the running request, and
        // the count is expected to stay at one.
        if (c.signUp) {
            EXPECT_EQ(shown.view.focusedField(), SignInView::Field::repeatedPassword);
        }
        // Sent directly to the line edit, so the text arrives even while the entry is hidden, as
        // in the sign-in case.
        typeInto(repeat, QString::fromUtf8(c.repeated));
        // Measured after the mode switch, so the later comparison shows only whether the refusal
        // itself moved the fields.
        const QPoint fields = shown.view.passwordField()->mapTo(&shown.view, QPoint());
        if (c.byReturn)
            QTest::keyClick(repeat, Qt::Key_Return);
        else
            QTest::mouseClick(shown.view.submitButton(), Qt::LeftButton);
        if (c.sent) {
            // Waiting runs the event loop so that the reply can arrive. Had nothing been sent, the
            // loop would be skipped and the count below would fail.
            while (auth.isLoading())
                QTest::qWait(5);
            EXPECT_EQ(server.count(c.signUp ? signUpPath : tokenPath), 1);
            EXPECT_EQ(shown.view.errorLine()->text(), QStringLiteral("Refused"));
            continue;
        }
        QApplication::processEvents();
        EXPECT_FALSE(auth.isLoading());
        // Both routes are counted, so a refused sign-up cannot slip through as a sign-in either.
        EXPECT_EQ(server.count(signUpPath), 0);
        EXPECT_EQ(server.count(tokenPath), 0);
        ASSERT_TRUE(shown.view.errorLine()->isVisible());
        EXPECT_EQ(shown.view.errorLine()->text(), QStringLiteral("The passwords do not match"));
        // The refusal grows the card downwards; the fields stay under the pointer.
        EXPECT_EQ(shown.view.passwordField()->mapTo(&shown.view, QPoint()), fields);
        EXPECT_GT(shown.view.card()->height(), plainHeight);
        // The passwords still differ afterwards, for example "secret7x" against "secret6". It is
        // the edit that dismisses the message, not a match.
        typeInto(repeat, QStringLiteral("x"));
        QApplication::processEvents();
        EXPECT_FALSE(shown.view.errorLine()->isVisible());
    }
}

TEST(SignInViewTest, LongErrorWrapsAndTheCardGrowsOnlyInHeight) {
    AuthenticationViewModel auth;
    ShownView shown(auth);
    SignInCard& card = *shown.view.card();
    // The height without an error, from which both expected heights below are computed.
    const int plainHeight = card.height();
    const QPoint fields = shown.view.emailField()->mapTo(&shown.view, QPoint());

    auth.setErrorMessage(QStringLiteral("Short"));
    QApplication::processEvents();
    const int oneLine = shown.view.errorLine()->height();
    EXPECT_EQ(shown.view.errorLine()->lineCount(), 1);
    // An error adds its own height plus a fixed 20 pixels; the same sum is checked again for the
    // wrapped text.
    EXPECT_EQ(card.height(), plainHeight + oneLine + 20);
    // The card grows downwards: the fields stay under the pointer.
    EXPECT_EQ(shown.view.emailField()->mapTo(&shown.view, QPoint()), fields);

    // Ordinary words can break at spaces, but the address has none, so it fits the width only if
    // the line also breaks inside a word.
    auth.setErrorMessage(QStringLiteral(
        "The request could not be completed because the service answered with an error that "
        "is rather long to read, and https://auth.example.com/a/very/long/address/without/any/"
        "space/in/it/at/all/that/must/still/wrap"));
    QApplication::processEvents();
    ErrorLine& error = *shown.view.errorLine();
    EXPECT_GE(error.lineCount(), 3);
    EXPECT_GT(error.height(), oneLine);
    // The text gets 360 of the card's 424 pixels, which leaves 64 for the two sides together.
    // However long the error, neither width may change.
    EXPECT_EQ(error.width(), 360);
    EXPECT_EQ(card.width(), 424);
    EXPECT_EQ(card.height(), plainHeight + error.height() + 20);
    // The taller card must not slide up over the header.
    EXPECT_GE(card.geometry().top(), shown.view.header()->geometry().bottom());
}

TEST(SignInViewTest, ClickOnTheBackgroundTakesTheFocusOutOfTheFields) {
    AuthenticationViewModel auth;
    ShownView shown(auth);
    SignInField& email = *shown.view.emailField();
    // Renders the field at 1x and samples half a pixel in from the left edge at mid height, where
    // the border runs, to read the focus state as it is drawn.
    auto borderColour = [&email] {
        const QImage image = test::render(email, 1);
        return test::colourAt(image, QPointF(0.5, email.height() / 2.0));
    };
    email.lineEdit()->setFocus();
    ASSERT_EQ(shown.view.focusedField(), SignInView::Field::email);
    EXPECT_COLOUR(borderColour(), ink());

    // Clicks on the card and on the header keep the focus where it is.
    QTest::mouseClick(shown.view.card(), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseClick(shown.view.header(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(shown.view.focusedField(), SignInView::Field::email);

    // The card is 424 wide and centred in 720, so its left edge is at about 148 and this point
    // lies on the bare background.
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(shown.view.focusedField(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_COLOUR(borderColour(), grey(0.85));

    // Clicks the field near its corner rather than its line edit; the focus still has to end up in
    // the password.
    QTest::mouseClick(shown.view.passwordField(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(shown.view.focusedField(), SignInView::Field::password);
}

TEST(SignInViewTest, ScreenKeepsItsMinimumSizeAndTheCardItsWidth) {
    AuthenticationViewModel auth;
    ShownView shown(auth);
    EXPECT_EQ(shown.view.minimumSize(), QSize(500, 550));
    // At the minimum width the card keeps its 424 pixels, leaving 38 on each side.
    shown.view.resize(500, 550);
    QApplication::processEvents();
    EXPECT_EQ(shown.view.card()->width(), 424);
    EXPECT_EQ(shown.view.card()->geometry().center().x(), shown.view.rect().center().x());
    // At the minimum height the header must not be pushed out above the top edge.
    EXPECT_GE(shown.view.header()->geometry().top(), 0);
}

TEST(SignInViewTest, LogoIsTakenFromTheFirstSourceThatReads) {
    // The PNG is plain red and the SVG plain blue, so the colour drawn tells which source was
    // used.
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // Writes into `png` through a pointer. The enclosing block destroys the buffer before the
        // bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                           R"(<rect width="10" height="10" fill="blue"/></svg>)";
    struct Case {
        QByteArray svg;
        QByteArray png;
        Logo::Source source;
    };
    // An empty entry means the file is not written at all, while "not an image" is a file that
    // exists but cannot be read. Both have to fall through to the next source, from SVG to PNG to
    // the placeholder.
    const QList<Case> cases{
        {svg, png, Logo::Source::svg},
        {"not an image", png, Logo::Source::png},
        {{}, png, Logo::Source::png},
        {"not an image", "not an image", Logo::Source::placeholder},
        {{}, {}, Logo::Source::placeholder},
    };
    for (const Case& c : cases) {
        // New for each case, so a file written for one row is not found by the next.
        test::ScopedResources resources;
        if (!c.svg.isEmpty())
            resources.writeFile(QStringLiteral("QuorvelLogo.svg"), c.svg);
        if (!c.png.isEmpty())
            resources.writeFile(QStringLiteral("QuorvelLogo.png"), c.png);
        const Logo logo = Logo::load();
        EXPECT_EQ(logo.source(), c.source) << c.svg.constData() << " / " << c.png.size();
        QImage drawn(64, 64, QImage::Format_ARGB32_Premultiplied);
        // White matches none of the three expected colours, so a logo that draws nothing fails the
        // check.
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        logo.draw(painter, QRectF(0, 0, 64, 64));
        // Painting has to be finished before the image's pixels are read.
        painter.end();
        const QColor expected = c.source == Logo::Source::svg ? QColor(Qt::blue)
                                : c.source == Logo::Source::png
                                    ? QColor(Qt::red)
                                    : QColor::fromRgbF(0.85f, 0.85f, 0.85f);
        EXPECT_COLOUR(drawn.pixelColor(32, 32), expected);
    }
}

} // namespace
