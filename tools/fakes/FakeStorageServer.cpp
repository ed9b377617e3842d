/*
 * Answers a storage REST interface over HTTP from a local object store, so that a client can be
 * run against it and made to meet failures on demand. A request comes in through a route set up by
 * mount, passes authorise, which yields the calling user or writes the refusal itself, and then
 * works on the shared FakeStorageObjects. Writes pass mayWrite as well, and resumable requests on
 * an existing upload go through ownUpload. Handlers may run on several server threads, so the
 * switches a test sets are atomics, while the token sets and the chunk callback share one mutex.
 */
#include "fakes/FakeStorageServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <httplib.h>
#include <stdexcept>

namespace quorvel::fakes {

namespace {

// 6 MiB is 6291456 bytes; appendUpload compares chunk sizes with it exactly.
constexpr qint64 tusChunk = 6LL * 1024 * 1024;
// Applied in start() to the server made there; a server handed to mount keeps its own limit.
constexpr std::size_t maximumBody = 64U * 1024U * 1024U;

// A value that is neither an array nor an object goes out as an empty object, because toObject()
// then yields one.
void sendJson(httplib::Response& out, int status, const QJsonValue& body) {
    out.status = status;
    const QByteArray text = body.isArray()
                                ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    out.set_content(text.toStdString(), "application/json");
}

// The hosted store's error shape: HTTP 400 with the meaningful code in the body.
void sendError(httplib::Response& out, int code, const char* error, const QString& message) {
    // The HTTP status stays 400 whatever `code` is: a missing object has "statusCode": "404" in
    // its body under HTTP 400, so a client has to read the body to tell errors apart.
    sendJson(out, 400,
             QJsonObject{{QStringLiteral("statusCode"), QString::number(code)},
                         {QStringLiteral("error"), QString::fromLatin1(error)},
                         {QStringLiteral("message"), message}});
}

// A missing header and an empty one both come back as an empty string.
QString header(const httplib::Request& in, const char* name) {
    return QString::fromStdString(in.get_header_value(name));
}

// The token sets hold these hashes as keys, not the tokens themselves.
QString tokenHash(const QString& token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The first folder of an object name: whose it is under the per-user policy.
QString ownerOf(const QString& name) {
    // "u1/books/a.epub" gives "u1"; a name without a slash gives the whole name.
    return name.section(u'/', 0, 0);
}

// Refuses names whose path could mean something other than its text. Splitting at slashes turns a
// doubled or trailing slash into an empty part, so "u1//a" and "u1/a/" fail, and "u1/../u2/a"
// fails on its ".." part.
bool isPlainObjectName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\'))
        return false;
    const QStringList parts = name.split(u'/');
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part.isEmpty() || part == u"." || part == u"..";
    });
}

// `folder` is cut off by length alone, so it must be a true start of the name, slash included:
// "u1/books/a.epub" with "u1/books/" is listed as "a.epub". An empty folder keeps the full name.
// No access time is recorded, so the update time stands in for it.
QJsonObject listEntry(const FakeStoredObject& object, const QString& folder) {
    return {
        {QStringLiteral("name"), object.name.mid(folder.size())},
        {QStringLiteral("id"), object.id},
        {QStringLiteral("updated_at"), object.updatedAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("created_at"), object.createdAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("last_accessed_at"), object.updatedAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("metadata"),
         QJsonObject{{QStringLiteral("eTag"), object.eTag},
                     {QStringLiteral("size"), object.size},
                     {QStringLiteral("mimetype"), object.mimetype},
                     {QStringLiteral("cacheControl"), QStringLiteral("max-age=3600")},
                     {QStringLiteral("lastModified"), object.updatedAt.toString(Qt::ISODateWithMs)},
                     {QStringLiteral("contentLength"), object.size},
                     {QStringLiteral("httpStatusCode"), 200}}}};
}

} // namespace

// Proof that a request passed authorise; handlers compare its user id with the first folder of a
// name or the owner of an upload.
struct FakeStorageServer::Caller {
    QString userId;
};

FakeStorageServer::FakeStorageServer(FakeStorageOptions options)
    : m_options(std::move(options)) {
    // Read from m_options, since `options` has already been moved from.
    QString folder = m_options.dataFolder;
    if (folder.isEmpty()) {
        // The temporary folder is deleted with its QTemporaryDir, so that is kept as a member; it
        // is declared before m_objects and therefore destroyed after it.
        m_temporary = std::make_unique<QTemporaryDir>();
        folder = m_temporary->path();
    }
    m_objects = std::make_unique<FakeStorageObjects>(folder);
}

// The thread has to be joined before the members go: handlers use them through `this`, and
// destroying a joinable std::thread ends the program.
FakeStorageServer::~FakeStorageServer() {
    stop();
}

// Routes are tried in the order they are registered, and the groups in their patterns become
// in.matches[1] and [2] in the handlers. The prefix is remembered for the Location header of new
// uploads.
void FakeStorageServer::mount(httplib::Server& server, const std::string& prefix) {
    m_prefix = prefix;
    // The handlers capture `this`, so this object must outlive the serving of any server it is
    // mounted on.
    auto bind =
        [this](void (FakeStorageServer::*member)(const httplib::Request&, httplib::Response&)) {
            return [this, member](const httplib::Request& in, httplib::Response& out) {
                (this->*member)(in, out);
            };
        };
    // Registered before the general POST route, which would also match "/object/list/<bucket>" and
    // take "list" for a bucket.
    server.Post(prefix + "/object/list/([^/]+)", bind(&FakeStorageServer::list));
    server.Get(prefix + "/object/authenticated/([^/]+)/(.+)", bind(&FakeStorageServer::download));
    server.Post(prefix + "/object/([^/]+)/(.+)", bind(&FakeStorageServer::upload));
    server.Delete(prefix + "/object/([^/]+)", bind(&FakeStorageServer::remove));
    server.Post(prefix + "/upload/resumable/?", bind(&FakeStorageServer::createUpload));
    // httplib answers HEAD through the GET route.
    server.Get(prefix + "/upload/resumable/([A-Za-z0-9-]+)",
               bind(&FakeStorageServer::uploadOffset));
    server.Patch(prefix + "/upload/resumable/([A-Za-z0-9-]+)",
                 bind(&FakeStorageServer::appendUpload));
}

// Calling it again replaces the running server, normally with a new port. Routes are in place
// before listening begins, and binding happens on the calling thread so that the port is known, or
// the failure thrown, before a thread exists.
QString FakeStorageServer::start() {
    stop();
    m_ownServer = std::make_unique<httplib::Server>();
    m_ownServer->set_payload_max_length(maximumBody);
    // Stopping waits for idle kept-alive connections to time out; a test's server closes
    // each connection after its answer instead.
    m_ownServer->set_keep_alive_timeout(0);
    mount(*m_ownServer);
    m_port = m_ownServer->bind_to_any_port("127.0.0.1");
    if (m_port < 0) {
        m_ownServer.reset();
        throw std::runtime_error("The fake storage found no free port on 127.0.0.1");
    }
    // The thread borrows the server by raw pointer; stop() joins it before releasing the server.
    m_thread = std::thread([server = m_ownServer.get()] { server->listen_after_bind(); });
    // Waits until the server really runs, so that a stop() straight afterwards has a listening
    // loop to end and its join returns.
    while (!m_ownServer->is_running())
        std::this_thread::yield();
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

// Ends the server made by start() and does nothing without one; a server passed to mount is left
// to its owner. The order matters: stop makes the listening loop return, join waits for that, and
// then the server can be freed.
void FakeStorageServer::stop() {
    if (!m_ownServer)
        return;
    m_ownServer->stop();
    m_thread.join();
    m_ownServer.reset();
}

// Only tokens already presented to authorise are affected; a token first used afterwards is judged
// by userOfToken as usual.
void FakeStorageServer::expireTokensSeen() {
    const std::lock_guard lock(m_tokensMutex);
    m_tokensExpired.unite(m_tokensSeen);
}

// The count is stored last because authorise reads it first: a request that claims a failure then
// finds its status and delay set. A delay of -1 means no Retry-After header, while 0 is still
// sent. A new call replaces whatever count was left.
void FakeStorageServer::failNext(int count, int status, std::optional<int> retryAfterSeconds) {
    m_failStatus = status;
    m_failRetryAfter = retryAfterSeconds.value_or(-1);
    m_failCount = count;
}

// When this returns none the answer is already written, and the handler just returns. Planned
// failures come first, so they use up their count even on requests with a bad key or token.
std::optional<FakeStorageServer::Caller> FakeStorageServer::authorise(const httplib::Request& in,
                                                                      httplib::Response& out) {
    for (int left = m_failCount.load(); left > 0;) {
        // Claims one failure atomically. A failed exchange reloads `left` and the loop checks it
        // again, so with a count of 1 and two requests at once, one is answered as busy and the
        // other sees 0 and goes on.
        if (!m_failCount.compare_exchange_weak(left, left - 1))
            continue;
        ++m_busyAnswers;
        const int status = m_failStatus.load();
        if (m_failRetryAfter >= 0)
            out.set_header("Retry-After", std::to_string(m_failRetryAfter.load()));
        sendJson(out, status,
                 QJsonObject{{QStringLiteral("statusCode"), QString::number(status)},
                             {QStringLiteral("error"), QStringLiteral("Service Unavailable")},
                             {QStringLiteral("message"), QStringLiteral("Try again later")}});
        return std::nullopt;
    }
    if (!m_options.anonKey.isEmpty() && header(in, "apikey") != m_options.anonKey) {
        sendJson(out, 401,
                 QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")}});
        return std::nullopt;
    }
    const QString authorization = header(in, "Authorization");
    if (!authorization.startsWith(u"Bearer ", Qt::CaseInsensitive)) {
        sendError(out, 400, "Error",
                  QStringLiteral("headers must have required property "
                                 "'authorization'"));
        return std::nullopt;
    }
    // 7 is the length of "Bearer ".
    const QString token = authorization.mid(7).trimmed();
    const QString hash = tokenHash(token);
    bool expired = false;
    {
        // Noting the token and testing it happen under one lock, so expireTokensSeen cannot fall
        // between the two. The lock is released before userOfToken is called.
        const std::lock_guard lock(m_tokensMutex);
        m_tokensSeen.insert(hash);
        expired = m_tokensExpired.contains(hash);
    }
    // Without a userOfToken function every token is refused, and an expired one is refused without
    // asking it.
    const auto user =
        expired || !m_options.userOfToken ? std::nullopt : m_options.userOfToken(token);
    if (!user) {
        sendError(out, 403, "Unauthorized", QStringLiteral("jwt expired"));
        return std::nullopt;
    }
    // Checked last, so a bad key or token still gets its own error while everything is denied.
    if (m_denyAll) {
        sendError(out, 403, "Unauthorized",
                  QStringLiteral("new row violates row-level security policy"));
        return std::nullopt;
    }
    return Caller{*user};
}

// The shape of the name is checked before its owner because ownerOf reads just the text before the
// first slash: "u1/../u2/a" would otherwise count as belonging to u1.
bool FakeStorageServer::mayWrite(const Caller& caller, const QString& bucket, const QString& name,
                                 httplib::Response& out) const {
    if (!hasBucket(bucket))
        sendError(out, 404, "Bucket not found", QStringLiteral("Bucket not found"));
    else if (!isPlainObjectName(name))
        sendError(out, 400, "InvalidKey", QStringLiteral("Invalid key: ") + name);
    else if (ownerOf(name) != caller.userId)
        sendError(out, 403, "Unauthorized",
                  QStringLiteral("new row violates row-level security policy"));
    else
        return true;
    return false;
}

void FakeStorageServer::upload(const httplib::Request& in, httplib::Response& out) {
    const auto caller = authorise(in, out);
    if (!caller)
        return;
    const QString bucket = QString::fromStdString(in.matches[1]);
    const QString name = QString::fromStdString(in.matches[2]);
    if (!mayWrite(*caller, bucket, name, out))
        return;
    // Just the exact text "true" allows overwriting; a missing header or "True" does not.
    const bool upsert = header(in, "x-upsert") == u"true";
    QString mimetype = header(in, "Content-Type");
    if (mimetype.isEmpty())
        mimetype = QStringLiteral("application/octet-stream");
    // The store itself decides whether the object exists, so there is no separate check here that
    // another request could slip past.
    if (!m_objects->put(bucket, name, QByteArray::fromStdString(in.body), mimetype, upsert))
        return sendError(out, 409, "Duplicate", QStringLiteral("The resource already exists"));
    // Read back for its id; another request may have removed the object meanwhile, and the id is
    // then empty.
    const auto stored = m_objects->object(bucket, name);
    sendJson(out, 200,
             QJsonObject{{QStringLiteral("Key"), bucket + u'/' + name},
                         {QStringLiteral("Id"), stored ? stored->id : QString()}});
}

void FakeStorageServer::download(const httplib::Request& in, httplib::Response& out) {
    const auto caller = authorise(in, out);
    if (!caller)
        return;
    const QString bucket = QString::fromStdString(in.matches[1]);
    const QString name = QString::fromStdString(in.matches[2]);
    // Another user's object is treated as absent, so the answer does not reveal that it exists.
    const auto object =
        ownerOf(name) == caller->userId ? m_objects->object(bucket, name) : std::nullopt;
    if (!object)
        return sendError(out, 404, "not_found", QStringLiteral("Object not found"));
    out.set_header("ETag", object->eTag.toStdString());
    out.set_header("Accept-Ranges", "bytes");
    const QString path = m_objects->bytesPath(*object);
    // A cut asked for applies to this download: it sends that much and drops the connection.
    qint64 cut = m_cutAfter.load();
    // The exchange lets a single download claim the cut and resets it to -1. An object no larger
    // than the cut leaves it waiting: with a cut of 1000, a 1000-byte object is sent whole and a
    // later one of 1001 bytes is cut.
    if (cut < 0 || object->size <= cut || !m_cutAfter.compare_exchange_strong(cut, -1))
        cut = -1;
    // Shared because the provider runs after this method has returned and is called repeatedly;
    // the remaining count has to survive between calls. -1 means no cut.
    auto left = std::make_shared<qint64>(cut);
    // Streamed from the file, a piece at a time; httplib cuts out a requested range (206 with
    // Content-Range, as the hosted store answers "Range: bytes=N-").
    out.set_content_provider(
        static_cast<std::size_t>(object->size), object->mimetype.toStdString(),
        [this, path, left](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The file is opened afresh for each piece, and returning false makes httplib drop the
            // connection. With a cut of 300 KiB on a larger object, full reads send 256 KiB, then
            // 44 KiB, and the next call finds 0 left and fails.
            QFile file(path);
            if (*left == 0 || !file.open(QIODevice::ReadOnly) ||
                !file.seek(static_cast<qint64>(offset)))
                return false;
            qint64 want = static_cast<qint64>(std::min<std::size_t>(length, 256U * 1024U));
            if (*left > 0)
                want = std::min(want, *left);
            const QByteArray piece = file.read(want);
            // Nothing read before the promised length is reached means a read error or a file
            // shorter than its record, so the transfer is broken off.
            if (piece.isEmpty())
                return false;
            if (*left > 0)
                *left -= piece.size();
            m_served += piece.size();
            return sink.write(piece.constData(), static_cast<std::size_t>(piece.size()));
        });
}

void FakeStorageServer::list(const httplib::Request& in, httplib::Response& out) {
    const auto caller = authorise(in, out);
    if (!caller)
        return;
    const QString bucket = QString::fromStdString(in.matches[1]);
    if (!hasBucket(bucket))
        return sendError(out, 404, "Bucket not found", QStringLiteral("Bucket not found"));
    // A body that is not a JSON object reads as an empty one, which leaves the defaults: no
    // prefix, 100 entries, offset 0.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(in.body)).object();
    QString prefix = body.value(u"prefix").toString();
    const int limit = body.value(u"limit").toInt(100);
    const int offset = body.value(u"offset").toInt(0);
    const bool descending = body.value(u"sortBy").toObject().value(u"order").toString() == u"desc";
    // A prefix names a folder; the listing shows what lies directly in it.
    if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
        prefix += u'/';
    QList<FakeStoredObject> objects;
    // With the prefix "u1/books/", "u1/books/a" is kept and "u1/books/old/b" is left out, since a
    // slash remains after the prefix.
    for (const FakeStoredObject& object : m_objects->list(bucket, prefix)) {
        // What the policy hides does not exist for this user.
        if (ownerOf(object.name) == caller->userId &&
            !object.name.mid(prefix.size()).contains(u'/'))
            objects.append(object);
    }
    // The store lists by name, so reversing is enough for descending order; the column named in
    // sortBy is not read.
    if (descending)
        std::reverse(objects.begin(), objects.end());
    QJsonArray page;
    // Paging counts only what the user can see: offset 2 and limit 2 over five entries give the
    // third and fourth, and an offset past the end gives an empty array.
    for (qsizetype index = offset; index < objects.size() && page.size() < limit; ++index)
        page.append(listEntry(objects[index], prefix));
    sendJson(out, 200, page);
}

void FakeStorageServer::remove(const httplib::Request& in, httplib::Response& out) {
    const auto caller = authorise(in, out);
    if (!caller)
        return;
    const QString bucket = QString::fromStdString(in.matches[1]);
    if (!hasBucket(bucket))
        return sendError(out, 404, "Bucket not found", QStringLiteral("Bucket not found"));
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(in.body)).object();
    QJsonArray removed;
    // Despite the key "prefixes", each entry is taken as one full object name. Names that are
    // unknown or belong to another user are skipped without an error, and the answer lists just
    // what was removed. The record is fetched first because the answer describes the object after
    // it is gone.
    for (const QJsonValue& value : body.value(u"prefixes").toArray()) {
        const QString name = value.toString();
        const auto object = m_objects->object(bucket, name);
        if (object && ownerOf(name) == caller->userId && m_objects->remove(bucket, name))
            removed.append(listEntry(*object, QString()));
    }
    sendJson(out, 200, removed);
}

void FakeStorageServer::createUpload(const httplib::Request& in, httplib::Response& out) {
    // Set before any check so that refusals carry it too. The version check precedes authorise, so
    // a request failing it uses up no planned failure.
    out.set_header("Tus-Resumable", "1.0.0");
    if (header(in, "Tus-Resumable") != u"1.0.0") {
        out.status = 412;
        return;
    }
    const auto caller = authorise(in, out);
    if (!caller)
        return;
    QMap<QString, QString> metadata;
    // The header holds comma-separated pairs of a plain key and a Base64 value: "contentType
    // dGV4dC9wbGFpbg==" gives "text/plain". A key without a value gets an empty string, and a
    // repeated key keeps its last value.
    for (const QString& pair : header(in, "Upload-Metadata").split(u',', Qt::SkipEmptyParts)) {
        const QString key = pair.trimmed().section(u' ', 0, 0);
        metadata.insert(key, QString::fromUtf8(QByteArray::fromBase64(
                                 pair.trimmed().section(u' ', 1, 1).toLatin1())));
    }
    bool ok = false;
    // A missing header does not parse and leaves `ok` false; a length of 0 is accepted.
    const qint64 length = header(in, "Upload-Length").toLongLong(&ok);
    const QString bucket = metadata.value(QStringLiteral("bucketName"));
    const QString name = metadata.value(QStringLiteral("objectName"));
    if (!ok || length < 0)
        return sendError(out, 400, "InvalidRequest", QStringLiteral("Upload-Length is missing"));
    if (!mayWrite(*caller, bucket, name, out))
        return;
    const bool upsert = header(in, "x-upsert") == u"true";
    // Refuses a duplicate now, before the client sends any chunk.
    if (!upsert && m_objects->object(bucket, name))
        return sendError(out, 409, "Duplicate", QStringLiteral("The resource already exists"));
    QString mimetype = metadata.value(QStringLiteral("contentType"));
    if (mimetype.isEmpty())
        mimetype = QStringLiteral("application/octet-stream");
    const FakeResumableUpload upload =
        m_objects->startUpload(bucket, name, caller->userId, length, mimetype, upsert);
    out.status = 201;
    // Built from the request's own Host header, so the client comes back to the address it used.
    out.set_header("Location", "http://" + in.get_header_value("Host") + m_prefix +
                                   "/upload/resumable/" + upload.id.toStdString());
}

std::optional<FakeResumableUpload> FakeStorageServer::ownUpload(const httplib::Request& in,
                                                                httplib::Response& out) {
    out.set_header("Tus-Resumable", "1.0.0");
    const auto caller = authorise(in, out);
    if (!caller)
        return std::nullopt;
    // An unknown upload and one of another user get the same bare 404.
    auto upload = m_objects->upload(QString::fromStdString(in.matches[1]));
    if (!upload || upload->owner != caller->userId) {
        out.status = 404;
        return std::nullopt;
    }
    return upload;
}

void FakeStorageServer::uploadOffset(const httplib::Request& in, httplib::Response& out) {
    const auto upload = ownUpload(in, out);
    if (!upload)
        return;
    out.status = 200;
    // The offset grows with each stored chunk, so a cached answer would make a client resume from
    // the wrong place.
    out.set_header("Cache-Control", "no-store");
    out.set_header("Upload-Offset", std::to_string(upload->offset));
    out.set_header("Upload-Length", std::to_string(upload->length));
}

// Nothing is stored until the owner, content type, offset and chunk size have all been accepted.
void FakeStorageServer::appendUpload(const httplib::Request& in, httplib::Response& out) {
    const auto upload = ownUpload(in, out);
    if (!upload)
        return;
    if (header(in, "Content-Type") != u"application/offset+octet-stream") {
        out.status = 415;
        return;
    }
    bool ok = false;
    const qint64 offset = header(in, "Upload-Offset").toLongLong(&ok);
    // A chunk must start where the stored bytes end. If 6291456 bytes are stored and a client
    // sends offset 0, it gets 409 with Upload-Offset 6291456 and can resume from there.
    if (!ok || offset != upload->offset) {
        out.status = 409;
        out.set_header("Upload-Offset", std::to_string(upload->offset));
        return;
    }
    // For a length of 15 MiB the accepted chunks are 6, 6 and 3 MiB. An empty chunk is refused
    // before the end, and a chunk running past the declared length is refused too.
    const auto size = static_cast<qint64>(in.body.size());
    // Every chunk but the last is exactly 6 MiB, as the hosted store asks.
    if (offset + size > upload->length || (offset + size < upload->length && size != tusChunk))
        return sendError(out, 400, "InvalidChunkSize",
                         QStringLiteral("Chunks must be 6 MiB, except the last one"));
    // Copied under the lock but called outside it: the callback may block for long, and authorise
    // needs the same mutex for other requests.
    std::function<void(qint64)> arrived;
    {
        const std::lock_guard lock(m_tokensMutex);
        arrived = m_chunkArrived;
    }
    if (arrived)
        arrived(offset);
    // If the upload is no longer known, the offset read earlier is reported, so the client sees no
    // progress.
    const auto after = m_objects->append(upload->id, QByteArray::fromStdString(in.body));
    out.status = 204;
    out.set_header("Upload-Offset", std::to_string(after ? after->offset : upload->offset));
}

} // namespace quorvel::fakes
