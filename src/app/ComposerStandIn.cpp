/*
 * Shows the user's address above a sign-out button, centred vertically by a stretch at either end;
 * the label follows the view model's change signal and is empty when there is no address.
 */
#include "app/ComposerStandIn.h"

#include "accounts/AuthenticationViewModel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

ComposerStandIn::ComposerStandIn(AuthenticationViewModel& auth, QWidget* parent)
    : QWidget(parent) {
    setMinimumSize(920, 680);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    auto* user = new QLabel(auth.currentUserEmail().value_or(QString()), this);
    column->addWidget(user, 0, Qt::AlignHCenter);
    // With the label as context object, the connection ends when it is destroyed, so the captured
    // pointer cannot dangle.
    connect(&auth, &AuthenticationViewModel::currentUserEmailChanged, user,
            [user, &auth] { user->setText(auth.currentUserEmail().value_or(QString())); });
    auto* signOut = new QPushButton(QStringLiteral("Sign Out"), this);
    signOut->setObjectName(QStringLiteral("signOut"));
    column->addWidget(signOut, 0, Qt::AlignHCenter);
    column->addStretch();
    // A failed sign-out leaves the user signed in; nothing more to show here.
    connect(signOut, &QPushButton::clicked, &auth, [&auth] { auth.signOut(); });
}

} // namespace quorvel
