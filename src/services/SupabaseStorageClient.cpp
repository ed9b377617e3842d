/*
 * Keeps one user's files as objects in a storage bucket, with calls to list, upload, download and
 * delete them. The user id is checked before it goes into a path or prefix, and requests go
 * through one shared exchange that throws on refusal, so the code after a send deals with accepted
 * answers only. Large uploads are handed to the resumable uploader, built on that same exchange. A
 * download carries its state from one call to the next on disk, as a partial file and a small
 * identity file saying which object the bytes belong to.
 */
#include "services/SupabaseStorageClient.h"

#include "core/SyncFiles.h"
#include "platform/Configuration.h"
#include "platform/Diagnostics.h"
#include "platform/SmallFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>

namespace quorvel {

namespace {

// Files up to this size go up in one request; larger ones by the resumable protocol.
constexpr qint64 standardUploadLimit = ResumableUpload::chunkSize;
// Serves as the limit sent, the step of the offset and the test for the last page in list(), which
// must stay the same number.
constexpr int listPageSize = 100;

// Goes by the name's ending in either case, not by the bytes: "Take.MP3" gives audio/mpeg, and an
// unknown or absent ending counts as WAV.
QByteArray contentTypeOf(const QString& name) {
    const QString lower = name.toLower();
    if (lower.endsWith(QStringLiteral(".json")))
        return "application/json";
    if (lower.endsWith(QStringLiteral(".mp3")))
        return "audio/mpeg";
    return "audio/wav";
}

// Encodes "/" too, so the text stays one path segment: "a b/c" becomes "a%20b%2Fc".
QString segment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QByteArray jsonBody(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Brings tags from listings and from ETag headers to one form so they can be compared: W/"abc",
// "abc" in quotes and bare abc all give abc. A lone quote is left as it is.
QString withoutQuotes(QString tag) {
    if (tag.startsWith(u"W/"))
        tag.remove(0, 2);
    if (tag.size() >= 2 && tag.startsWith(u'"') && tag.endsWith(u'"'))
        tag = tag.mid(1, tag.size() - 2);
    return tag;
}

// An empty id fails as well; it would otherwise turn the listing's prefix into a bare "/".
bool isUserId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

} // namespace

// Members are initialised in the order the class declares them, so m_options must stay declared
// before m_exchange, and m_exchange before m_resumable.
SupabaseStorageClient::SupabaseStorageClient(Options options)
    : m_options(std::move(options))
    , m_exchange(m_options.projectURL, m_options.anonKey, m_options.accessToken, m_options.http)
    , m_resumable(m_exchange, m_options.uploadStateFolder) {
}

QString SupabaseStorageClient::configuredBucket() {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    std::optional<QString> name = platform::environmentValue("SUPABASE_STORAGE_BUCKET");
    if (!name || name->isEmpty())
        name = platform::configPlistString(QStringLiteral("SUPABASE_STORAGE_BUCKET"));
    if (!name || name->isEmpty())
        return defaultBucket();
    // A malformed name from the environment leads straight to the default; the plist entry is not
    // tried in its place.
    if (!pattern.match(*name).hasMatch()) {
        platform::diagnostic(QStringLiteral("⚠️ SUPABASE_STORAGE_BUCKET is no bucket name "
                                            "(letters, digits, \".\", \"_\" and \"-\"); using %1")
                                 .arg(defaultBucket()));
        return defaultBucket();
    }
    return *name;
}

// The result is not percent-encoded: it suits JSON bodies and the resumable uploader, while
// objectURL encodes each part itself.
QString SupabaseStorageClient::objectName(const QString& name) const {
    if (!isUserId(m_options.userId))
        throw RemoteAccessRefused(QStringLiteral("The signed-in user has no usable identifier"));
    if (!isSafeFileName(name))
        throw platform::Failure(QStringLiteral("Not a name the library keeps remotely: ") +
                                QString(name).replace(u'\n', u' ').left(100));
    return m_options.userId + u'/' + name;
}

QUrl SupabaseStorageClient::objectURL(const QString& route, const QString& name) const {
    objectName(name); // checks the name
    // The text is already encoded, so it is parsed strictly rather than with Qt's tolerant
    // repairs.
    return QUrl(m_exchange.baseURL() + u'/' + route + u'/' + segment(m_options.bucket) + u'/' +
                    segment(m_options.userId) + u'/' + segment(name),
                QUrl::StrictMode);
}

QList<RemoteObject> SupabaseStorageClient::list(std::stop_token stop) {
    // No object name passes through objectName here, so the id needs its own check.
    if (!isUserId(m_options.userId))
        throw RemoteAccessRefused(QStringLiteral("The signed-in user has no usable identifier"));
    QList<RemoteObject> objects;
    for (int offset = 0;; offset += listPageSize) {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_exchange.baseURL() + QStringLiteral("/object/list/") +
                           segment(m_options.bucket));
        request.headers = {{"Content-Type", "application/json"}};
        // Sorting by name gives the pages a common order, which the offset relies on to go on
        // where the last page stopped.
        request.body = jsonBody({
            {QStringLiteral("prefix"), m_options.userId + u'/'},
            {QStringLiteral("limit"), listPageSize},
            {QStringLiteral("offset"), offset},
            {QStringLiteral("sortBy"),
             QJsonObject{{QStringLiteral("column"), QStringLiteral("name")},
                         {QStringLiteral("order"), QStringLiteral("asc")}}},
        });
        request.stop = stop;
        const platform::HttpResponse response = m_exchange.send(request);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        // An unreadable page throws away the whole listing, so a caller never takes a partial list
        // for the full one.
        if (error.error != QJsonParseError::NoError || !document.isArray())
            throw platform::JsonError(QStringLiteral("The storage's listing could not be read"));
        const QJsonArray page = document.array();
        for (const QJsonValue& value : page) {
            const QJsonObject entry = value.toObject();
            // Folders are listed with no id; names that are no file of ours are passed over.
            const QString name = entry.value(u"name").toString();
            if (entry.value(u"id").isNull() || !isSafeFileName(name))
                continue;
            const QJsonObject metadata = entry.value(u"metadata").toObject();
            RemoteObject object;
            object.name = name;
            object.size = metadata.value(u"size").toInteger();
            object.eTag = withoutQuotes(metadata.value(u"eTag").toString());
            object.updatedAt =
                QDateTime::fromString(entry.value(u"updated_at").toString(), Qt::ISODateWithMs);
            objects.append(object);
        }
        // Counts the raw entries, since skipped ones also take up offsets. With 250 entries the
        // pages hold 100, 100 and 50, and the third ends the loop; with exactly 200, an empty
        // third page does.
        if (page.size() < listPageSize)
            return objects;
    }
}

RemoteObject SupabaseStorageClient::upload(const QString& name, const QString& localPath,
                                           std::stop_token stop, const TransferProgress& progress) {
    const QString object = objectName(name);
    const QFileInfo file(localPath);
    if (!file.isFile())
        throw platform::FileError(QStringLiteral("Could not read ") + localPath);
    const qint64 size = file.size();
    if (size > standardUploadLimit) {
        m_resumable.upload(m_options.bucket, object, localPath, contentTypeOf(name), stop,
                           progress);
        // The tag is left empty and the time is this machine's clock, so a download given this
        // record as `expected` cannot be resumed.
        return {name, size, {}, QDateTime::currentDateTimeUtc()};
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = objectURL(QStringLiteral("object"), name);
    request.headers = {{"Content-Type", contentTypeOf(name)}, {"x-upsert", "true"}};
    request.uploadFile = localPath;
    request.stop = stop;
    m_exchange.send(request);
    // A single request reports progress once, after it has succeeded.
    if (progress)
        progress(size, size);
    return {name, size, {}, QDateTime::currentDateTimeUtc()};
}

void SupabaseStorageClient::download(const QString& name, const QString& localPath,
                                     std::stop_token stop, const RemoteObject& expected) {
    const QString partial = partialPathOf(localPath);
    const QString identityFile = partialIdentityPathOf(localPath);
    const QByteArray identity = expected.eTag.toUtf8() + '\n' + QByteArray::number(expected.size);
    // Without both a tag and a size there is nothing to recognise the object by, so the download
    // starts afresh.
    const bool resumable = !expected.eTag.isEmpty() && expected.size > 0;
    const qint64 arrived = QFileInfo(partial).size();
    // With 5000 bytes expected, 2000 on disk can be continued if the identity matches; 5000 or
    // more start again, as no range would be left to ask for.
    const bool resumes = resumable && arrived > 0 && arrived < expected.size &&
                         platform::readSmallFile(identityFile, 4096).bytes == identity;
    auto discard = [&] {
        QFile::remove(partial);
        QFile::remove(identityFile);
    };
    if (!resumes) {
        // The old bytes go before the new identity is written, so they can never be paired with
        // it.
        discard();
        // Not synced to the disk: an identity lost in a crash only means starting again.
        QFile kept(identityFile);
        if (resumable && (!kept.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                          kept.write(identity) != identity.size() || !kept.flush()))
            throw platform::FileError(QStringLiteral("Could not write ") + identityFile);
    }
    platform::HttpRequest request;
    request.url = objectURL(QStringLiteral("object/authenticated"), name);
    request.bodyFile = partial;
    request.resumableBodyFile = resumable;
    if (resumes)
        request.headers = {{"Range", "bytes=" + QByteArray::number(arrived) + '-'}};
    request.stop = stop;
    platform::HttpResponse response;
    try {
        response = m_exchange.send(request);
    } catch (...) {
        // A resumable download leaves both files in place, even when stopped, for the next call to
        // continue.
        if (!resumable)
            discard();
        throw;
    }
    if (response.status == 206) {
        // Only the rest of the very object the partial file holds may follow it.
        const bool continues =
            response.header("Content-Range").trimmed() ==
                "bytes " + QByteArray::number(arrived) + '-' +
                    QByteArray::number(expected.size - 1) + '/' +
                    QByteArray::number(expected.size) &&
            withoutQuotes(QString::fromUtf8(response.header("ETag").trimmed())) == expected.eTag;
        if (!continues) {
            discard();
            // Repeats without a Range header, because the partial file is now gone and `resumes`
            // comes out false.
            return download(name, localPath, stop, expected); // whole, from the start
        }
    }
    const qint64 size = QFileInfo(partial).size();
    // The hash is checked only for a file joined from two answers, and only when the tag has the
    // form of an MD5.
    if ((resumable && size != expected.size) ||
        (response.status == 206 && syncfiles::isMd5Tag(expected.eTag) &&
         syncfiles::hashOf(partial, QCryptographicHash::Md5) != expected.eTag)) {
        discard();
        throw platform::TransportError(QStringLiteral("The storage sent %1 of %2 bytes of %3")
                                           .arg(size)
                                           .arg(expected.size)
                                           .arg(name));
    }
    // rename(2) replaces the target in one step: a reader sees the old file or the whole new.
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(localPath).constData()) != 0) {
        discard();
        throw platform::FileError(QStringLiteral("Could not write ") + localPath);
    }
    // The rename has already taken the partial file away, so only its identity is left to clear.
    QFile::remove(identityFile);
}

void SupabaseStorageClient::remove(const QStringList& names, std::stop_token stop) {
    if (names.isEmpty())
        return;
    QJsonArray prefixes;
    // One bad name throws before the request is sent, so nothing is deleted.
    for (const QString& name : names)
        prefixes.append(objectName(name));
    platform::HttpRequest request;
    request.method = "DELETE";
    request.url =
        QUrl(m_exchange.baseURL() + QStringLiteral("/object/") + segment(m_options.bucket));
    request.headers = {{"Content-Type", "application/json"}};
    request.body = jsonBody({{QStringLiteral("prefixes"), prefixes}});
    request.stop = stop;
    m_exchange.send(request);
}

} // namespace quorvel
