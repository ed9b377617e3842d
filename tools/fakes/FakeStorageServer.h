#pragma once

#include "fakes/FakeStorageObjects.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace quorvel::fakes {

struct FakeStorageOptions {
    // The key every request must name in its "apikey" header; any key passes when empty.
    QString anonKey;
    // The user of an access token, or none when the token is not valid (the auth service's
    // check: FakeAuthServer::userOfAccessToken).
    std::function<std::optional<QString>(const QString& token)> userOfToken;
    // Where objects and uploads are kept; a temporary folder when empty.
    QString dataFolder;
    QStringList buckets = {QStringLiteral("quorvel-library")};
};

// A stand-in for the auth project's Storage on its REST wire format, under a prefix
// (normally "/storage/v1"): POST object/<bucket>/<name> (x-upsert), GET
// object/authenticated/<bucket>/<name> (Range), POST object/list/<bucket> (prefix, limit,
// offset, sortBy), DELETE object/<bucket> ({"prefixes": [...]}), and resumable uploads by
// TUS 1.0.0 at upload/resumable (POST to create, HEAD for the offset, PATCH of 6 MiB chunks).
// Every bucket carries the per-user policy: a token may touch only objects whose first
// folder is its user's id. As on the hosted store, what the policy hides is not there for
// the user (a listing leaves it out, a download answers 404), and a write it forbids
// answers 403. Errors come as {"statusCode": "<code>", "error": ..., "message": ...} with
// HTTP status 400, as the hosted store sends them.
class FakeStorageServer {
public:
    explicit FakeStorageServer(FakeStorageOptions options);
    ~FakeStorageServer();
    FakeStorageServer(const FakeStorageServer&) = delete;
    FakeStorageServer& operator=(const FakeStorageServer&) = delete;

    void mount(httplib::Server& server, const std::string& prefix = "/storage/v1");
    // Serves on a server of its own on 127.0.0.1 with a free port; returns its root URL.
    QString start();
    void stop();

    const FakeStorageObjects& objects() const { return *m_objects; }
    FakeStorageObjects& objects() { return *m_objects; }
    // Every token seen so far is refused from now on as expired (a session that ran out
    // while a transfer was under way).
    void expireTokensSeen();
    // Refuses every request as a bucket policy that lets nobody in would.
    void setDenyAll(bool deny) { m_denyAll = deny; }
    // Called with the offset of every resumable chunk that has arrived whole, before it is
    // stored (a test holds the answer there to stop its client mid-upload).
    void setChunkArrived(std::function<void(qint64 offset)> arrived) {
        const std::lock_guard lock(m_tokensMutex);
        m_chunkArrived = std::move(arrived);
    }

    // The next `count` requests are answered with the HTTP status `status` (429, 503, ...),
    // with "Retry-After" when `retryAfterSeconds` is given, as a busy store answers.
    void failNext(int count, int status, std::optional<int> retryAfterSeconds = std::nullopt);
    // The next download of an object larger than `bytes` stops after sending that many bytes
    // of its body and drops the connection (a transfer cut mid-way).
    void cutNextDownloadAfter(qint64 bytes) { m_cutAfter = bytes; }
    // Bytes of object bodies sent by downloads so far.
    qint64 bytesServed() const { return m_served.load(); }
    // Requests answered as busy so far.
    int busyAnswers() const { return m_busyAnswers.load(); }

private:
    struct Caller;
    std::optional<Caller> authorise(const httplib::Request& in, httplib::Response& out);
    // Whether `caller` may write `name` in `bucket` (the bucket exists, the name is a plain
    // one and its first folder is the caller's id); else the answer says why.
    bool mayWrite(const Caller& caller, const QString& bucket, const QString& name,
                  httplib::Response& out) const;
    void upload(const httplib::Request& in, httplib::Response& out);
    void download(const httplib::Request& in, httplib::Response& out);
    void list(const httplib::Request& in, httplib::Response& out);
    void remove(const httplib::Request& in, httplib::Response& out);
    void createUpload(const httplib::Request& in, httplib::Response& out);
    // The resumable upload a TUS request names, when its caller owns it; else the answer says
    // why (401, 404) and there is none.
    std::optional<FakeResumableUpload> ownUpload(const httplib::Request& in,
                                                 httplib::Response& out);
    void uploadOffset(const httplib::Request& in, httplib::Response& out);
    void appendUpload(const httplib::Request& in, httplib::Response& out);
    bool hasBucket(const QString& bucket) const { return m_options.buckets.contains(bucket); }

    FakeStorageOptions m_options;
    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<FakeStorageObjects> m_objects;
    std::string m_prefix;
    mutable std::mutex m_tokensMutex;
    QSet<QString> m_tokensSeen;
    QSet<QString> m_tokensExpired;
    std::atomic<bool> m_denyAll{false};
    std::function<void(qint64)> m_chunkArrived;
    std::atomic<int> m_failCount{0};
    std::atomic<int> m_failStatus{503};
    std::atomic<int> m_failRetryAfter{-1};
    std::atomic<int> m_busyAnswers{0};
    std::atomic<qint64> m_cutAfter{-1};
    std::atomic<qint64> m_served{0};
    std::unique_ptr<httplib::Server> m_ownServer;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace quorvel::fakes
