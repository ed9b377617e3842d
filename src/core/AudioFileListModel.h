#pragma once

#include "core/AudioFile.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMetaType>
#include <QPointer>
#include <QUrl>
#include <optional>

namespace quorvel {

class AudioGeneratorViewModel;
class SoundLibraryModel;

// The shared library's records as a Qt list model, for views that draw thousands of sounds.
// It keeps no copy of the records: it reads the library's list and follows its row-level
// announcements, so an inserted record is one row insertion, a deletion one row removal and
// a reload one reset. The lengths are the library's, keyed by file location (record ids are
// made afresh on every reload, a location is not). Lives on the main thread.
class AudioFileListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        RecordRole = Qt::UserRole + 1, // the whole AudioFile
        IdRole,                        // QUuid
        UrlRole,                       // QUrl
        PathRole,                      // local file path, empty for the placeholder
        PromptRole,                    // the record's prompt as stored
        FileNameRole,
        CreatedAtRole,
        BpmRole,          // extractedBPM, or a null QVariant
        KeyRole,          // extractedKey, or a null QVariant
        IsProcessingRole, // the placeholder of a run in progress (a bool)
        DurationRole,     // seconds, or a null QVariant while the length is not known
        StageRole,        // the stage a run's placeholder names, or empty
        DetectedBpmRole,  // the tempo measured on the generated sound, or a null QVariant
        LoopBarsRole,     // the bars of a loop-ready sound, or a null QVariant
    };
    Q_ENUM(Role)

    explicit AudioFileListModel(SoundLibraryModel* library, QObject* parent = nullptr);
    // The list of a composer's library.
    explicit AudioFileListModel(AudioGeneratorViewModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The record of `row` (valid rows only), without going through QVariant.
    const AudioFile& record(int row) const;
    // All records, newest first: a shared copy, cheap to take and safe to hand to a worker.
    QList<AudioFile> records() const;
    // The learnt lengths by file location: a shared copy, as `records`.
    QHash<QUrl, double> durations() const;
    // Whether a run's placeholder is listed.
    bool isGenerating() const;

    // Whether the record has no file: the placeholder of a run in progress.
    static bool isProcessing(const AudioFile& record);
    // The card's title: the prompt, or the file name when the prompt is empty.
    static QString title(const AudioFile& record);

    // The learnt length of a file, if any. Lengths are kept by the records' own file
    // locations, which share their storage with the records.
    std::optional<double> duration(const QUrl& url) const;
    std::optional<double> duration(const QString& path) const;
    // Records the length of a file (in the library) and announces the rows showing it.
    // `rowHint` is kept for callers that know the row; the library finds the rows itself.
    void setDuration(const QUrl& url, double seconds, int rowHint = -1);
    void setDuration(const QString& path, double seconds, int rowHint = -1);
    // The row of the record of that file, or -1.
    int rowOf(const QUrl& url, int rowHint = -1) const;
    int rowOf(const QString& path, int rowHint = -1) const;

signals:
    void isGeneratingChanged();

private:
    void followGenerating();

    QPointer<SoundLibraryModel> m_library;
    bool m_generating = false;

    // Dragging a card out of the window: a stored sound can be dragged (as its file, see
    // AudioDragMimeData), the placeholder of a run in progress cannot.
public:
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The drag data of the first draggable row among `indexes`, or null when there is none.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::AudioFile)
