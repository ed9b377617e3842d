/*
 * Builds the composer on the workspace's own library and runs, so windows sharing a workspace
 * share both.
 */
#include "app/SignedInScreen.h"

#include "app/Workspace.h"
#include "ui/composer/ContentView.h"

namespace quorvel {

QWidget* makeSignedInScreen(AuthenticationViewModel& auth, Workspace& workspace, QWidget* parent) {
    return new ContentView(auth, workspace.library(), workspace.runs(), parent);
}

} // namespace quorvel
