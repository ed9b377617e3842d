#pragma once

#include "core/LibrarySync.h"
#include "services/StorageExchange.h"

#include <QUrl>
#include <memory>

namespace quorvel {

// The sync of a signed-in user's sounds in `folder` with the auth project's Storage (the
// bucket of the configuration), as the window and the companion run it: the journal and the
// resumable uploads' state beside it (LibrarySync::journalPathFor), one per project and
// bucket. None when the user id is no plain identifier (it names a folder).
std::unique_ptr<LibrarySync> makeLibrarySync(const QUrl& projectURL, const QString& anonKey,
                                             const QString& userId, const QString& userEmail,
                                             AccessTokenSource accessToken, const QString& folder);

} // namespace quorvel
