#pragma once

#include <QWidget>

namespace quorvel {

class AuthenticationViewModel;

// Stands in for the composer screen while it is being built: the signed-in user's address
// and a "Sign Out" button, at the composer's minimum size of 920 × 680.
class ComposerStandIn : public QWidget {
    Q_OBJECT

public:
    explicit ComposerStandIn(AuthenticationViewModel& auth, QWidget* parent = nullptr);
};

} // namespace quorvel
