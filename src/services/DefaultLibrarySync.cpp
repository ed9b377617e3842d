/*
 * Wires a storage client and a library sync to the same user, project and bucket. The journal path
 * is settled first, because without one there is no sync, and the upload state is placed beside
 * it.
 */
#include "services/DefaultLibrarySync.h"

#include "services/SupabaseStorageClient.h"

#include <QFileInfo>

namespace quorvel {

std::unique_ptr<LibrarySync> makeLibrarySync(const QUrl& projectURL, const QString& anonKey,
                                             const QString& userId, const QString& userEmail,
                                             AccessTokenSource accessToken, const QString& folder) {
    const QString bucket = SupabaseStorageClient::configuredBucket();
    // The trailing slash is stripped so that a project URL written with or without it leads to the
    // same journal.
    const auto journal = LibrarySync::journalPathFor(
        folder, userId, projectURL.toString(QUrl::StripTrailingSlash) + u'\n' + bucket);
    if (!journal)
        return nullptr;
    SupabaseStorageClient::Options options;
    options.projectURL = projectURL;
    options.anonKey = anonKey;
    options.bucket = bucket;
    options.userId = userId;
    options.accessToken = std::move(accessToken);
    options.uploadStateFolder = QFileInfo(*journal).path() + QStringLiteral("/uploads");
    LibrarySync::Options sync;
    sync.folder = folder;
    sync.userEmail = userEmail;
    sync.journalPath = *journal;
    return std::make_unique<LibrarySync>(sync, std::make_shared<SupabaseStorageClient>(options));
}

} // namespace quorvel
