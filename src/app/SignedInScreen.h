#pragma once

#include <QWidget>

namespace quorvel {

class AuthenticationViewModel;

// The screen a window shows while somebody is signed in: the composer.
QWidget* makeSignedInScreen(AuthenticationViewModel& auth, QWidget* parent);

} // namespace quorvel
