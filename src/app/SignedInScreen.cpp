#include "app/SignedInScreen.h"

#include "app/ComposerStandIn.h"

namespace quorvel {

QWidget* makeSignedInScreen(AuthenticationViewModel& auth, QWidget* parent) {
    return new ComposerStandIn(auth, parent);
}

} // namespace quorvel
