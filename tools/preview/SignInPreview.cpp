/*
 * Builds a fresh sign-in view for each listed case, lets the case's callback put it into its
 * state, and hands it to save(), which writes it at two scales. A single AuthenticationViewModel
 * outlives the views and is shared by them, so its error message is cleared before each view is
 * built. A sheet of submit buttons is rendered last. A failed write is remembered in the result
 * but does not stop the remaining pictures.
 */
#include "SignInPreview.h"

#include "accounts/AuthenticationViewModel.h"
#include "ui/signin/ModeSwitchButton.h"
#include "ui/signin/PasswordField.h"
#include "ui/signin/SignInField.h"
#include "ui/signin/SignInView.h"
#include "ui/signin/SubmitButton.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

using namespace quorvel;

namespace {

// The widget must already have its final size. The image is allocated in device pixels while
// render() works in logical ones: a 720 by 720 view gives a 1440 by 1440 image at scale 2, and the
// device pixel ratio makes the drawing fill it.
bool save(QWidget& widget, const QString& folder, const QString& name) {
    bool ok = true;
    for (const int scale : {1, 2}) {
        QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        widget.render(&image);
        const QString path = QDir(folder).filePath(name + QStringLiteral("@%1x.png").arg(scale));
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok;
}

struct Case {
    QString name;
    QSize size;
    // Runs once the view is shown and active; left empty when the initial state is the one wanted.
    std::function<void(SignInView&, AuthenticationViewModel&)> prepare;
};

void fill(SignInView& view) {
    view.emailField()->lineEdit()->setText(QStringLiteral("ada@example.com"));
    view.passwordField()->lineEdit()->setText(QStringLiteral("correct horse"));
}

} // namespace

bool writeSignInPreviews(const QString& folder) {
    QDir().mkpath(folder);
    AuthenticationViewModel auth;
    const QList<Case> cases{
        {QStringLiteral("signin-empty"), {720, 720}, {}},
        {QStringLiteral("signin-filled-focused"),
         {720, 720},
         [](SignInView& view, AuthenticationViewModel&) {
             fill(view);
             view.passwordField()->lineEdit()->setFocus();
         }},
        {QStringLiteral("signin-error"),
         {720, 720},
         [](SignInView& view, AuthenticationViewModel& model) {
             fill(view);
             model.setErrorMessage(QStringLiteral(
                 "Invalid login credentials. Check the address and the password, or create "
                 "an account if you have none yet."));
         }},
        {QStringLiteral("signin-signup-shown"),
         {720, 720},
         [](SignInView& view, AuthenticationViewModel&) {
             view.modeSwitch()->click();
             fill(view);
             view.passwordField()->setShowPassword(true);
         }},
        {QStringLiteral("signin-minimum"), {500, 550}, {}},
    };
    bool ok = true;
    for (const Case& c : cases) {
        // An error set by an earlier case would otherwise carry over into this view.
        auth.setErrorMessage(std::nullopt);
        SignInView view(auth);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(c.size);
        view.show();
        // Qt gives keyboard focus only inside the active window, so this has to come before a
        // callback that calls setFocus().
        QApplication::setActiveWindow(&view);
        if (c.prepare)
            c.prepare(view, auth);
        QApplication::processEvents();
        // save() stands on the left of && so that it still runs after an earlier failure.
        ok = save(view, folder, c.name) && ok;
    }
    auth.setErrorMessage(std::nullopt);

    // The submit button in its four states, on the card's colour.
    QWidget sheet;
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    sheet.setStyleSheet(QStringLiteral("background: #fcfcfa"));
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // Gives four buttons: sign-in idle, sign-in loading, sign-up idle, sign-up loading. A loading
    // button is also disabled.
    for (const bool signUp : {false, true}) {
        for (const bool loading : {false, true}) {
            auto* button = new SubmitButton(&sheet);
            button->setSignUp(signUp);
            button->setLoading(loading);
            button->setEnabled(!loading);
            column->addWidget(button);
        }
    }
    auto* disabled = new SubmitButton(&sheet);
    disabled->setEnabled(false);
    column->addWidget(disabled);
    // Leaves 360 points for the buttons between the two 24-point margins; adjustSize() then
    // settles the height.
    sheet.setFixedWidth(408);
    sheet.adjustSize();
    sheet.show();
    QApplication::processEvents();
    ok = save(sheet, folder, QStringLiteral("signin-submit-states")) && ok;
    return ok;
}
