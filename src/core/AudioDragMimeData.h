#pragma once

#include "core/AudioFile.h"

#include <QMimeData>
#include <QUrl>

namespace quorvel {

// What a card dragged out of the window carries: the stored sound file itself, as a file
// location (text/uri-list) and as audio content (audio/wav), with the stored file name as
// the suggested name. The audio bytes are read from the file only when a drop target asks
// for them; nothing is copied for a drag.
class AudioDragMimeData : public QMimeData {
    Q_OBJECT

public:
    static inline const QString audioType = QStringLiteral("audio/wav");
    static inline const QString suggestedNameType =
        QStringLiteral("application/x-kde-suggestedfilename");

    explicit AudioDragMimeData(const QUrl& audioURL);

    // The drag data of a stored sound, or null for a record without a file (the placeholder of
    // a run in progress cannot be dragged).
    static AudioDragMimeData* forRecord(const AudioFile& record);

    const QUrl& audioURL() const { return m_audioURL; }
    // The last path component of the file.
    QString suggestedName() const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QUrl m_audioURL;
};

} // namespace quorvel
