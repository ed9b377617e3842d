#pragma once

#include "core/RemoteLibraryStore.h"
#include "services/ResumableUpload.h"
#include "services/StorageExchange.h"

#include <QUrl>
#include <memory>

namespace quorvel {

// The library's remote store on the auth project's Storage: the objects "<user id>/<name>"
// of one bucket, read and written with the user's access token and the project's anon key,
// so that the bucket's policies decide who may touch what. Files up to 6 MiB go up in one
// request ("x-upsert: true"), larger ones by the resumable protocol (ResumableUpload);
// downloads are authenticated GETs streamed into a file beside the target and moved into
// place when whole; a download cut short goes on with "Range" from what arrived, once the
// answer shows (by its ETag and Content-Range) that it continues the same object. Every name is
// checked (RemoteLibraryStore::isSafeFileName) and percent-encoded as one path segment, so a name
// can never reach outside the user's folder.
class SupabaseStorageClient final : public RemoteLibraryStore {
public:
    struct Options {
        QUrl projectURL;
        QString anonKey;
        QString bucket = defaultBucket();
        // The auth service's identifier of the signed-in user: the folder of their objects.
        QString userId;
        AccessTokenSource accessToken;
        // Where resumable uploads keep their addresses between runs.
        QString uploadStateFolder;
        // CurlHttpClient::shared() when none is given.
        std::shared_ptr<platform::HttpClient> http;
    };

    explicit SupabaseStorageClient(Options options);

    static QString defaultBucket() { return QStringLiteral("quorvel-library"); }
    // SUPABASE_STORAGE_BUCKET from the environment when set and not empty, else the text
    // entry of Config.plist, else "quorvel-library". A name that is no bucket name (letters,
    // digits, ".", "_" and "-" only) is refused with a diagnostic line for the default.
    static QString configuredBucket();

    QList<RemoteObject> list(std::stop_token stop) override;
    RemoteObject upload(const QString& name, const QString& localPath, std::stop_token stop,
                        const TransferProgress& progress = {}) override;
    void download(const QString& name, const QString& localPath, std::stop_token stop,
                  const RemoteObject& expected = {}) override;
    void remove(const QStringList& names, std::stop_token stop) override;
    int retries() const override { return m_exchange.retries(); }
    void forgetUploads(bool all) override { m_resumable.forget(all); }

private:
    // "<user id>/<name>" after checking the name.
    QString objectName(const QString& name) const;
    // The URL of <storage>/<route>/<bucket>/<user id>/<name>, each segment percent-encoded.
    QUrl objectURL(const QString& route, const QString& name) const;

    Options m_options;
    StorageExchange m_exchange;
    ResumableUpload m_resumable;
};

} // namespace quorvel
