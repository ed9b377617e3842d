#include "app/SignedInScreen.h"

#include "ui/ContentView.h"

namespace quorvel {

QWidget* makeSignedInScreen(AuthenticationViewModel& auth, QWidget* parent) {
    return new ContentView(auth, parent);
}

} // namespace quorvel
