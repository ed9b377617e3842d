#pragma once

#include "platform/KeyValueStore.h"

namespace quorvel {

// Whether this computer syncs its library: on unless turned off here. Kept in the user's
// defaults store of this machine (not in the account), so one laptop can stay offline while
// the studio machine syncs. The window's switch and `quorvel-cli sync --off/--on` share it.
class LibrarySyncSwitch {
public:
    explicit LibrarySyncSwitch(QString storePath = platform::KeyValueStore::standardFilePath());

    bool isOn() const;
    // False when the store could not be written.
    bool setOn(bool on);

private:
    platform::KeyValueStore m_store;
};

} // namespace quorvel
