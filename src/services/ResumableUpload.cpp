/*
 * Sends a local file to the storage in chunks, resuming an earlier try where the store still holds
 * part of it. `upload` drives the rest: `statePath` names the state file, `offsetOf` asks how far
 * a kept upload got, and `create` begins a new one when there is none to continue. Requests go
 * through the shared `StorageExchange`, which adds the token and turns refusals into exceptions.
 * Only the upload's address is kept on disk; the offset comes from the store, so the two cannot
 * disagree after a crash.
 */
#include "services/ResumableUpload.h"

#include "platform/SmallFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quorvel {

namespace {

const QByteArray tusVersion = QByteArrayLiteral("1.0.0");

// Base64 contains neither spaces nor commas, so an object name holding them cannot break the
// comma-separated header.
QByteArray metadataPair(const char* key, const QByteArray& value) {
    return QByteArray(key) + ' ' + value.toBase64();
}

} // namespace

// The exchange is held by reference and must outlive this object.
ResumableUpload::ResumableUpload(const StorageExchange& exchange, QString stateFolder)
    : m_exchange(exchange)
    , m_stateFolder(std::move(stateFolder)) {
}

// Size and modification time are part of the key, so an edited file gets another state name and is
// not appended to the old content's upload. Hashing also turns an object name with slashes into a
// plain file name.
QString ResumableUpload::statePath(const QString& bucket, const QString& objectName, qint64 size,
                                   qint64 modified) const {
    const QByteArray key = (bucket + u'/' + objectName).toUtf8() + '\n' + QByteArray::number(size) +
                           '\n' + QByteArray::number(modified);
    return QDir(m_stateFolder)
        .filePath(QString::fromLatin1(
                      QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)) +
                  QStringLiteral(".upload"));
}

bool ResumableUpload::isOnStore(const QUrl& location) const {
    // The missing port is filled in on both sides, so an address with an explicit :443 matches an
    // https base without one.
    const QUrl base(m_exchange.baseURL());
    return location.scheme() == base.scheme() && location.host() == base.host() &&
           location.port(base.scheme() == u"https" ? 443 : 80) ==
               base.port(base.scheme() == u"https" ? 443 : 80) &&
           location.path().startsWith(base.path() + QStringLiteral("/upload/resumable/"));
}

QString ResumableUpload::create(const QString& bucket, const QString& objectName, qint64 size,
                                const QByteArray& contentType, const std::stop_token& stop) const {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = QUrl(m_exchange.baseURL() + QStringLiteral("/upload/resumable"));
    request.headers = {
        {"Tus-Resumable", tusVersion},
        {"Upload-Length", QByteArray::number(size)},
        {"Upload-Metadata", metadataPair("bucketName", bucket.toUtf8()) + ',' +
                                metadataPair("objectName", objectName.toUtf8()) + ',' +
                                metadataPair("contentType", contentType)},
        {"x-upsert", "true"},
    };
    request.stop = stop;
    const platform::HttpResponse response = m_exchange.send(request);
    // A relative Location is resolved against the base. A missing one yields the base itself,
    // which `isOnStore` then rejects for its path.
    const QUrl location = QUrl(m_exchange.baseURL() + u'/')
                              .resolved(QUrl(QString::fromUtf8(response.header("Location"))));
    if (response.status != 201 || !location.isValid() || !isOnStore(location))
        throw platform::Failure(
            QStringLiteral("The storage did not start the upload (HTTP %1 without a usable "
                           "Location)")
                .arg(response.status));
    return location.toString();
}

qint64 ResumableUpload::offsetOf(const QString& location, const std::stop_token& stop) const {
    platform::HttpRequest request;
    request.method = "HEAD";
    request.url = QUrl(location);
    request.headers = {{"Tus-Resumable", tusVersion}};
    request.stop = stop;
    try {
        const platform::HttpResponse response = m_exchange.send(request);
        bool ok = false;
        const qint64 offset = response.header("Upload-Offset").trimmed().toLongLong(&ok);
        return ok && offset >= 0 ? offset : -1;
    } catch (const RemoteObjectMissing&) {
        return -1;
    } catch (const RemoteAccessRefused&) {
        // Passed on rather than answered with -1, which would make `upload` abandon a resumable
        // upload and start from zero.
        throw;
    } catch (const platform::TransportError&) {
        throw;
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const platform::Failure&) {
        // Gone (410) or otherwise unknown to the store: start again.
        return -1;
    }
}

void ResumableUpload::forget(bool all) const {
    const QDateTime expired = QDateTime::currentDateTimeUtc().addSecs(-expirySeconds);
    const QDir folder(m_stateFolder);
    for (const QFileInfo& state :
         folder.entryInfoList({QStringLiteral("*.upload")}, QDir::Files | QDir::Hidden)) {
        // Written when the upload was begun and never since.
        if (all || state.lastModified() < expired)
            QFile::remove(state.filePath());
    }
}

void ResumableUpload::upload(const QString& bucket, const QString& objectName,
                             const QString& localPath, const QByteArray& contentType,
                             std::stop_token stop, const TransferProgress& progress) const {
    const QFileInfo file(localPath);
    if (!file.isFile())
        throw platform::FileError(QStringLiteral("Could not read ") + localPath);
    const qint64 size = file.size();
    const QString state =
        statePath(bucket, objectName, size, file.lastModified().toMSecsSinceEpoch());
    QDir().mkpath(m_stateFolder);

    QString location;
    qint64 offset = -1;
    if (const auto kept = platform::readSmallFile(state, 4096).bytes) {
        const QUrl url(QString::fromUtf8(kept->trimmed()));
        // Checked again although `create` did so before saving: the text comes from disk, and the
        // token is sent to this address.
        if (url.isValid() && isOnStore(url)) {
            location = url.toString();
            offset = offsetOf(location, stop);
        }
    }
    // An offset equal to the size is kept: everything had arrived, the loop is skipped and only
    // the state file is removed.
    if (offset < 0 || offset > size) {
        location = create(bucket, objectName, size, contentType, stop);
        offset = 0;
        // Saved before the first chunk, so that an interruption from here on can be resumed. A
        // failed save costs only that; the upload goes on.
        QSaveFile saved(state);
        if (saved.open(QIODevice::WriteOnly)) {
            saved.write(location.toUtf8());
            saved.commit();
        }
    }
    if (progress)
        progress(offset, size);
    while (offset < size) {
        platform::HttpRequest request;
        request.method = "PATCH";
        request.url = QUrl(location);
        request.headers = {
            {"Tus-Resumable", tusVersion},
            {"Upload-Offset", QByteArray::number(offset)},
            {"Content-Type", "application/offset+octet-stream"},
        };
        request.uploadFile = localPath;
        request.uploadOffset = offset;
        // A 15 MiB file goes out as 6, 6 and 3 MiB, from offsets 0, 6291456 and 12582912.
        request.uploadLength = std::min(chunkSize, size - offset);
        request.stop = stop;
        // A 409 says the store holds another offset than we sent from (a chunk whose answer
        // was lost did arrive): ask it and go on from there.
        const platform::HttpResponse response = m_exchange.send(request, 409);
        bool ok = false;
        const qint64 confirmed = response.status == 409
                                     ? offsetOf(location, stop)
                                     : response.header("Upload-Offset").trimmed().toLongLong(&ok);
        // A successful answer must move the offset forward, or the loop would repeat the same
        // chunk. After a 409 the store's offset is followed even when it is not past ours; a
        // negative one means the upload is gone and ends this try.
        if ((response.status != 409 && !ok) || confirmed <= offset || confirmed > size) {
            if (response.status == 409 && confirmed >= 0 && confirmed <= size) {
                offset = confirmed;
                continue;
            }
            throw platform::Failure(
                QStringLiteral("The storage confirmed no progress of the upload (HTTP %1)")
                    .arg(response.status));
        }
        // The store's figure, not the offset plus the bytes sent: a chunk stored in part is
        // continued from where it broke off.
        offset = confirmed;
        if (progress)
            progress(offset, size);
    }
    // Reached only when the store has confirmed the whole size; an exception leaves the state file
    // for the next try.
    QFile::remove(state);
}

} // namespace quorvel
