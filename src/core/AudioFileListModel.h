#pragma once

#include "core/AudioFile.h"
#include "core/ProjectSetting.h"
#include "core/SoundQuery.h"
#include "core/SoundSort.h"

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
//
// It can show a part of the library in another order: a search (SoundQuery) and a sort. Then
// its rows map to the library's rows through one list of row numbers (no copy of a record),
// the placeholders of runs in progress always on top whatever the search; a change of the
// library is still one row inserted or removed where the order puts it, and a new search or
// sort rearranges the rows as one layout change (current and selected cards that remain stay).
// The mapping is written here rather than left to a QSortFilterProxyModel because of what a
// keystroke in the search costs: a search typed further looks only among the sounds it found
// (SoundQuery::narrows), the prompts are folded once when they are read, and a search whose
// results did not change announces nothing. In bench_library_list, typing the same searches
// into 10,000 sounds took a median 0.01 ms (p95 0.31 ms) per key here and 0.76 ms (p95 2.1
// ms) through a proxy with the same predicate and order, which also announced 69 row
// insertions and removals per key, each one the list lays out and repaints, where this model
// announces at most one layout change; the whole keystroke to the repainted list takes p95
// 3.6 ms there.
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
        TakeSizeRole,     // the stems of the sound's run in the library (1: a take of one)
        // For a sound whose audio is in the sync's store only: "Not on this computer", or
        // how its download goes ("Downloading…", "Downloading 40%", "Download failed");
        // empty for a sound on this disk.
        RemoteStatusRole,
        RunCardRole, // what the card of a run says (a RunCard); null for a stored sound
    };
    // Qt::AccessibleTextRole: what a screen reader says for a card, e.g. "dark techno - Bass,
    // 0:12, 128 BPM, F#m, playing", or "Creating dark techno" for the card of a run.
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
    // The stored sounds of `record`'s run, itself included: 1 for a sound stored before runs
    // were recorded or the only stem of its run.
    int takeSize(const AudioFile& record) const;
    // Whether a run's placeholder is listed.
    bool isGenerating() const;

    // Whether the record has no file: the placeholder of a run in progress.
    static bool isProcessing(const AudioFile& record);
    // The card's title: the prompt, or the file name when the prompt is empty.
    static QString title(const AudioFile& record);
    // What a screen reader says for the card of `record` (see AccessibleTextRole); while
    // `project` is on, the tempo and key it plays in, as the card shows them ("124 BPM from
    // 128, Am from Em"), and the length it plays for.
    static QString spokenText(const AudioFile& record, bool processing,
                              std::optional<double> seconds, bool playing,
                              const ProjectSetting& project = {});

    // The file the list's window plays (empty: none), for the cards' spoken text.
    void setPlayingPath(const QString& path);
    // The project tempo and key the window plays in, for the cards' spoken text.
    void setProject(const ProjectSetting& project);
    // How the download of the sound at `path` (only in the store) goes, for its card; empty
    // when none is under way.
    void setFetchStatus(const QString& path, const QString& status);
    static QString notHereText() { return QStringLiteral("Not on this computer"); }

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

    // The search, as typed; the rows show the sounds it matches. Kept while the model lives.
    void setSearchText(const QString& text);
    const QString& searchText() const { return m_searchText; }
    const SoundQuery& query() const { return m_query; }
    // Whether the search asks for something (an empty result is then "no match", not an
    // empty library).
    bool isFiltering() const { return !m_query.isEmpty(); }
    void setSoundSort(SoundSort sort);
    SoundSort soundSort() const { return m_sort; }
    // Stored sounds shown, and in the library (placeholders of runs not counted).
    int shownSoundCount() const;
    int soundCount() const;

signals:
    void isGeneratingChanged();
    // The search text or the sort changed (the rows have been rearranged already).
    void searchChanged();
    // A new search or sort shows other sounds or another order (one layout change came
    // before); a search whose results did not change announces nothing of the rows.
    void resultsChanged();
    // `shownSoundCount` or `soundCount` may have changed.
    void countsChanged();

private:
    void followGenerating();
    bool isPlaceholderRecord(const AudioFile& record) const;
    // The library row of the view row `row`.
    int libraryRow(int row) const { return m_mapped ? m_rows.at(row) : row; }
    // Lays the rows out again after a new search or sort, as one layout change; nothing is
    // announced when the same sounds show in the same order, unless `announce`. `amongShown`:
    // the search narrowed, so only the sounds shown now are looked at.
    void relist(bool amongShown, bool announce);
    // The mapped rows for the current search and sort, from `m_order`.
    QList<int> mappedRows() const;
    // The mapped rows for the current search among the mapped rows `shown`, in their order.
    QList<int> mappedRowsAmong(const QList<int>& shown) const;
    // Whether these rows (`mapped` or not) are the library's own, all of them in its order.
    bool showsLibraryRows(bool mapped, const QList<int>& rows) const;
    // Sorts the library rows for a sort that compares records.
    void buildOrder();
    // Where library row `row` (not a placeholder) goes among the sorted rows `rows`, from
    // index `from` on.
    qsizetype sortedPosition(const QList<int>& rows, qsizetype from, int row) const;
    // Whether library row `a` goes before library row `b` in the sort.
    bool before(int a, int b) const;
    void libraryInserted(int row);
    void libraryAboutToBeRemoved(int row);
    void libraryRemoved(int row);
    // Announces `roles` of the library rows `rows` for those of them the list shows.
    void libraryRowsChanged(const QList<int>& rows, const QList<int>& roles);

    QPointer<SoundLibraryModel> m_library;
    bool m_generating = false;
    QString m_playingPath;
    ProjectSetting m_project;
    QHash<QString, QString> m_fetchStatus;

    QString m_searchText;
    SoundQuery m_query;
    SoundSort m_sort = SoundSort::newest;
    // Whether the rows are mapped (a search or another order), else they are the library's.
    bool m_mapped = false;
    // View row -> library row: the placeholders in library order, then the matching sounds.
    QList<int> m_rows;
    // For a sort that compares records: every library row that is not a placeholder, sorted.
    QList<int> m_order;
    // Stored sounds per run, counted when first asked after a change of the library.
    mutable QHash<QString, int> m_takeSizes;
    mutable bool m_takeSizesKnown = false;
    // The view row being removed between the library's two removal signals, or -1.
    int m_removing = -1;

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
