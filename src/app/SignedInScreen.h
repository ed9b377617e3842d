#pragma once

#include <QWidget>

namespace quorvel {

class AuthenticationViewModel;
class Workspace;

// The screen a window shows while somebody is signed in: the composer, on the shared
// library and runs.
QWidget* makeSignedInScreen(AuthenticationViewModel& auth, Workspace& workspace, QWidget* parent);

} // namespace quorvel
