/*
 * Adds two formats of its own to the URL list that QMimeData keeps. formats, hasFormat and
 * retrieveData must agree on these two; other types go to the base class.
 */
#include "core/AudioDragMimeData.h"

#include <QFile>
#include <QFileInfo>

namespace quorvel {

AudioDragMimeData::AudioDragMimeData(const QUrl& audioURL)
    : m_audioURL(audioURL) {
    setUrls({audioURL});
}

AudioDragMimeData* AudioDragMimeData::forRecord(const AudioFile& record) {
    // toLocalFile() is also empty for a URL that is not a local file. Whether the file exists is
    // not checked here.
    if (record.url.toLocalFile().isEmpty())
        return nullptr;
    // Created without an owner: the caller must delete it or hand it on.
    return new AudioDragMimeData(record.url);
}

QString AudioDragMimeData::suggestedName() const {
    return QFileInfo(m_audioURL.toLocalFile()).fileName();
}

QStringList AudioDragMimeData::formats() const {
    QStringList types = QMimeData::formats();
    types << audioType << suggestedNameType;
    return types;
}

bool AudioDragMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == audioType || mimeType == suggestedNameType || QMimeData::hasFormat(mimeType);
}

QVariant AudioDragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == audioType) {
        // Read only now: most drops take the file location and never ask for the bytes.
        QFile file(m_audioURL.toLocalFile());
        // The file may have gone since the drag began; the target then gets an invalid value, not
        // empty audio.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    if (mimeType == suggestedNameType)
        return suggestedName().toUtf8();
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace quorvel
