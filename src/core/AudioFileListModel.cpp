/*
 * Presents the library's records as list rows without copying them: a view row is either the
 * library row itself or, while a search or another order is on, an entry of `m_rows` that names
 * one. Library signals come in through the constructor's connections and go out as row insertions,
 * removals, resets or data changes, so `m_rows` and `m_order` have to be renumbered in step with
 * the library. A new search or sort goes through `relist`, which computes the rows, compares them
 * with those shown and swaps them inside one layout change. Reads go from `data` through `record`
 * and `libraryRow` to the library, which is held weakly.
 */
#include "core/AudioFileListModel.h"

#include "core/AudioDragMimeData.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/ProjectFit.h"
#include "core/SoundLibraryModel.h"

#include <algorithm>
#include <vector>

namespace quorvel {

AudioFileListModel::AudioFileListModel(SoundLibraryModel* library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library) {
    using Library = SoundLibraryModel;
    // Unmapped, the rows are the library's and each change is announced around the library's
    // own; mapped, a new record's place is known only once it is in the library.
    connect(library, &Library::aboutToBeInserted, this, [this](int row) {
        // The view row equals the library row here, so it can be announced before the library
        // inserts; the matching `endInsertRows` is in the handler of `inserted`.
        if (!m_mapped)
            beginInsertRows(QModelIndex(), row, row);
    });
    connect(library, &Library::inserted, this, [this](int row) {
        if (m_mapped)
            libraryInserted(row);
        else
            endInsertRows();
        m_takeSizesKnown = false;
        followGenerating();
        emit countsChanged();
    });
    connect(library, &Library::aboutToBeRemoved, this,
            &AudioFileListModel::libraryAboutToBeRemoved);
    // The first half of a removal ran in `libraryAboutToBeRemoved`, which left the view row in
    // `m_removing`; the two handlers work only as a pair, in this order.
    connect(library, &Library::removed, this, [this](int row) {
        libraryRemoved(row);
        m_takeSizesKnown = false;
        followGenerating();
        emit countsChanged();
    });
    connect(library, &Library::aboutToBeReset, this, [this] { beginResetModel(); });
    // The old row numbers mean nothing after a reload, so order and rows are rebuilt before
    // `endResetModel`, upon which views read the new rows at once. The order comes first because
    // `mappedRows` walks it.
    connect(library, &Library::wasReset, this, [this] {
        if (m_mapped) {
            buildOrder();
            m_rows = mappedRows();
        }
        endResetModel();
        m_takeSizesKnown = false;
        followGenerating();
        emit countsChanged();
    });
    connect(library, &Library::runsChanged, this, &AudioFileListModel::followGenerating);
    connect(library, &Library::durationsLearnt, this,
            [this](const QList<int>& rows) { libraryRowsChanged(rows, {DurationRole}); });
    connect(library, &Library::placeholderStageChanged, this, [this](int row) {
        libraryRowsChanged({row}, {StageRole, RunCardRole, Qt::AccessibleTextRole});
    });
    connect(library, &Library::recordsChanged, this,
            [this](const QList<int>& rows) { libraryRowsChanged(rows, {}); });
    // The library going away empties the list.
    connect(library, &QObject::destroyed, this, [this] {
        // The weak pointer is already null when `destroyed` is emitted, so `rowCount` gives 0
        // whatever `m_mapped` says. The reset makes the views drop their indexes.
        beginResetModel();
        m_rows.clear();
        m_order.clear();
        endResetModel();
        emit countsChanged();
    });
}

// Only the composer's library is followed; the composer itself is not kept.
AudioFileListModel::AudioFileListModel(AudioGeneratorViewModel* model, QObject* parent)
    : AudioFileListModel(&model->library(), parent) {
}

// Translates library rows to view rows. An empty `roles` tells the views that everything about the
// row may have changed.
void AudioFileListModel::libraryRowsChanged(const QList<int>& rows, const QList<int>& roles) {
    if (!m_mapped) {
        for (const int row : rows)
            emit dataChanged(index(row), index(row), roles);
        return;
    }
    // The inverse of `m_rows`, built in one pass so that many changed rows need no search each:
    // with `m_rows` {0, 5, 2}, `shownAt[5]` is 1 and `shownAt[3]` stays -1, a record the search
    // hides and for which nothing is announced.
    QList<int> shownAt(m_library->records().size(), -1);
    for (int row = 0; row < m_rows.size(); ++row)
        shownAt[m_rows.at(row)] = row;
    for (const int row : rows) {
        if (row >= 0 && row < shownAt.size() && shownAt.at(row) >= 0)
            emit dataChanged(index(shownAt.at(row)), index(shownAt.at(row)), roles);
    }
}

// Called after each library change that can start or end a run; the remembered value lets the
// signal out only when the answer flips, not for a second run beside the first.
void AudioFileListModel::followGenerating() {
    const bool generating = isGenerating();
    if (generating == m_generating)
        return;
    m_generating = generating;
    emit isGeneratingChanged();
}

// A flat list: a valid parent has no children. The library is tested before the mapping, so a
// model that outlives its library is empty.
int AudioFileListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_library)
        return 0;
    return static_cast<int>(m_mapped ? m_rows.size() : m_library->records().size());
}

// Needs a living library and a row below `rowCount`. The reference points into the library's own
// list, so it must not be held across a change of the library.
const AudioFile& AudioFileListModel::record(int row) const {
    return m_library->records().at(libraryRow(row));
}

QList<AudioFile> AudioFileListModel::records() const {
    return m_library ? m_library->records() : QList<AudioFile>();
}

QHash<QUrl, double> AudioFileListModel::durations() const {
    return m_library ? m_library->durations() : QHash<QUrl, double>();
}

bool AudioFileListModel::isGenerating() const {
    return m_library && m_library->hasRunInProgress();
}

bool AudioFileListModel::isProcessing(const AudioFile& record) {
    return record.url.path().isEmpty();
}

QString AudioFileListModel::title(const AudioFile& record) {
    return record.prompt.isEmpty() ? record.fileName : record.prompt;
}

// Joins the parts with commas and leaves out what is not known, so a sound without length, tempo
// or key is spoken as its title alone.
QString AudioFileListModel::spokenText(const AudioFile& record, bool processing,
                                       std::optional<double> seconds, bool playing,
                                       const ProjectSetting& project) {
    if (processing)
        return QStringLiteral("Creating ") + title(record);
    QStringList parts{title(record)};
    const ProjectFit fit = ProjectFit::of(record, project);
    if (seconds && *seconds >= 0) {
        // The length as played, cut to whole seconds: 50 s at a time ratio of 1.5 is 75, spoken as
        // "1:15", and 12.9 s at a ratio of 1 is "0:12".
        const auto whole = static_cast<long long>(*seconds * fit.timeRatio);
        parts.append(QString::asprintf("%lld:%02lld", whole / 60, whole % 60));
    }
    // The card's arrows, in words.
    const auto spoken = [](QString text) {
        return text.replace(QStringLiteral(" ← "), QStringLiteral(" from "));
    };
    if (project.on) {
        parts.append(spoken(fit.tempoText()));
        if (fit.sourceKey)
            parts.append(spoken(fit.keyText()));
    } else {
        if (const auto bpm = record.extractedBPM())
            parts.append(QString::number(*bpm) + QStringLiteral(" BPM"));
        if (const auto key = record.extractedKey())
            parts.append(*key);
    }
    if (playing)
        parts.append(QStringLiteral("playing"));
    return parts.join(QStringLiteral(", "));
}

void AudioFileListModel::setPlayingPath(const QString& path) {
    if (path == m_playingPath)
        return;
    // The member is replaced before anything is announced, since a view may read the text again
    // from within the signal. Both rows are announced: the old one loses "playing", the new one
    // gains it. A file that is not shown has row -1 and is passed over.
    const QString before = std::exchange(m_playingPath, path);
    for (const QString& changed : {before, path}) {
        const int row = changed.isEmpty() ? -1 : rowOf(changed);
        if (row >= 0)
            emit dataChanged(index(row), index(row), {Qt::AccessibleTextRole});
    }
}

void AudioFileListModel::setFetchStatus(const QString& path, const QString& status) {
    // A path without an entry yields a null string, which equals an empty one, so clearing a
    // status that was never set ends here.
    if (m_fetchStatus.value(path) == status)
        return;
    if (status.isEmpty())
        m_fetchStatus.remove(path);
    else
        m_fetchStatus.insert(path, status);
    if (const int row = rowOf(path); row >= 0)
        emit dataChanged(index(row), index(row), {RemoteStatusRole, Qt::AccessibleTextRole});
}

// The project enters the spoken text of every stored sound, so the whole range is announced, for
// that one role. An empty list has no last row to name, hence the test.
void AudioFileListModel::setProject(const ProjectSetting& project) {
    if (project == m_project)
        return;
    m_project = project;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::AccessibleTextRole});
}

// An absent value becomes an invalid QVariant, which keeps "not known" apart from a real 0.
template <typename T> static QVariant optionalVariant(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

QVariant AudioFileListModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes, those of another model and rows past the end. With the library
    // gone `rowCount` is 0, so no index passes and the cases below may use `m_library` unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AudioFile& file = record(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return title(file);
    case RecordRole:
        return QVariant::fromValue(file);
    case IdRole:
        return file.id;
    case UrlRole:
        return file.url;
    case PathRole:
        return file.url.toLocalFile();
    case PromptRole:
        return file.prompt;
    case FileNameRole:
        return file.fileName;
    case CreatedAtRole:
        return file.createdAt;
    case BpmRole:
        return optionalVariant(file.extractedBPM());
    case KeyRole:
        return optionalVariant(file.extractedKey());
    case IsProcessingRole:
        return m_library->isPlaceholder(file) || isProcessing(file);
    case DurationRole:
        return optionalVariant(duration(file.url));
    case Qt::AccessibleTextRole: {
        const bool processing = m_library->isPlaceholder(file) || isProcessing(file);
        // A placeholder is spoken from its run's card. The status depends on the current time, so
        // two reads can differ without a change of the record.
        if (processing && m_library->isPlaceholder(file)) {
            // What the run's card says, in the same words.
            const RunCard card = m_library->runCard(file.id);
            return (card.hasEnded() ? QStringLiteral("Failed: ") : QStringLiteral("Creating ")) +
                   title(file) + QStringLiteral(", ") +
                   card.statusText(QDateTime::currentDateTime());
        }
        // The playing path is tested for emptiness first, because a record without a local file
        // also gives an empty path and would otherwise match "nothing plays".
        const QString spoken = spokenText(file, processing, duration(file.url),
                                          !processing && !m_playingPath.isEmpty() &&
                                              file.url.toLocalFile() == m_playingPath,
                                          m_project);
        // Asks this same method for the download status, so the card and the spoken text cannot
        // disagree; a sound on this disk gives an empty string and adds nothing.
        const QString remote = data(index, RemoteStatusRole).toString();
        return remote.isEmpty() ? spoken : spoken + QStringLiteral(", ") + remote.toLower();
    }
    case RemoteStatusRole: {
        if (!file.remoteOnly)
            return QString();
        const QString status = m_fetchStatus.value(file.url.toLocalFile());
        return status.isEmpty() ? notHereText() : status;
    }
    case StageRole:
        return m_library->placeholderStage(file.id);
    case DetectedBpmRole:
        return optionalVariant(file.detectedBpm);
    case LoopBarsRole:
        return optionalVariant(file.loopBars);
    case TakeSizeRole:
        return takeSize(file);
    case RunCardRole:
        if (!m_library->isPlaceholder(file))
            return {};
        return QVariant::fromValue(m_library->runCard(file.id));
    default:
        return {};
    }
}

// Counts all runs in one pass over the library and keeps the result, as asking for each card
// separately would otherwise walk all records for every card.
int AudioFileListModel::takeSize(const AudioFile& record) const {
    if (!record.generationId || record.generationId->isEmpty() || !m_library)
        return 1;
    if (!m_takeSizesKnown) {
        m_takeSizes.clear();
        for (const AudioFile& stored : m_library->records()) {
            // Records without a location are not stored sounds. A run with three stored stems and
            // one such record counts 3.
            if (stored.generationId && !stored.url.isEmpty())
                ++m_takeSizes[*stored.generationId];
        }
        m_takeSizesKnown = true;
    }
    // A run with nothing stored is missing from the hash and reads as 0; the result is raised to
    // 1, the size of a take of one.
    return std::max(1, m_takeSizes.value(*record.generationId));
}

QHash<int, QByteArray> AudioFileListModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert({{RecordRole, "record"},
                  {IdRole, "id"},
                  {UrlRole, "url"},
                  {PathRole, "path"},
                  {PromptRole, "prompt"},
                  {FileNameRole, "fileName"},
                  {CreatedAtRole, "createdAt"},
                  {BpmRole, "bpm"},
                  {KeyRole, "key"},
                  {IsProcessingRole, "isProcessing"},
                  {DurationRole, "duration"},
                  {StageRole, "stage"},
                  {RunCardRole, "runCard"},
                  {DetectedBpmRole, "detectedBpm"},
                  {LoopBarsRole, "loopBars"},
                  {TakeSizeRole, "takeSize"},
                  {RemoteStatusRole, "remoteStatus"}});
    return names;
}

std::optional<double> AudioFileListModel::duration(const QUrl& url) const {
    return m_library ? m_library->duration(url) : std::nullopt;
}

std::optional<double> AudioFileListModel::duration(const QString& path) const {
    if (path.isEmpty())
        return std::nullopt;
    return duration(QUrl::fromLocalFile(path));
}

// Announces nothing itself: the changed lengths reach the views through the library's
// `durationsLearnt`, which the constructor connects.
void AudioFileListModel::setDuration(const QUrl& url, double seconds, int /*rowHint*/) {
    if (m_library)
        m_library->setDuration(url, seconds);
}

void AudioFileListModel::setDuration(const QString& path, double seconds, int rowHint) {
    if (!path.isEmpty())
        setDuration(QUrl::fromLocalFile(path), seconds, rowHint);
}

// Looks among the shown rows only, so a sound the search hides gives -1. The hint is checked
// before it is believed, since rows move; a stale one costs a full scan.
int AudioFileListModel::rowOf(const QUrl& url, int rowHint) const {
    const int rows = rowCount();
    const auto holds = [&](int row) { return record(row).url == url; };
    if (rowHint >= 0 && rowHint < rows && holds(rowHint))
        return rowHint;
    for (int row = 0; row < rows; ++row) {
        if (holds(row))
            return row;
    }
    return -1;
}

int AudioFileListModel::rowOf(const QString& path, int rowHint) const {
    // The empty path is answered here, as its empty URL would match a placeholder that has no
    // location.
    return path.isEmpty() ? -1 : rowOf(QUrl::fromLocalFile(path), rowHint);
}

bool AudioFileListModel::isPlaceholderRecord(const AudioFile& record) const {
    return record.url.isEmpty() || m_library->isPlaceholder(record);
}

int AudioFileListModel::soundCount() const {
    if (!m_library)
        return 0;
    const QList<AudioFile>& records = m_library->records();
    return static_cast<int>(
        std::count_if(records.cbegin(), records.cend(),
                      [this](const AudioFile& r) { return !isPlaceholderRecord(r); }));
}

// The mapped rows begin with the placeholders and hold none further down, so counting that first
// stretch is enough: 12 rows of which the first 2 are placeholders give 10.
int AudioFileListModel::shownSoundCount() const {
    if (!m_library)
        return 0;
    if (!m_mapped)
        return soundCount();
    const QList<AudioFile>& records = m_library->records();
    int placeholders = 0;
    while (placeholders < m_rows.size() && isPlaceholderRecord(records.at(m_rows.at(placeholders))))
        ++placeholders;
    return static_cast<int>(m_rows.size()) - placeholders;
}

void AudioFileListModel::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    // Both comparisons below need the old query, so the new one is kept apart until they are made.
    // `relist` in turn reads the members, which must therefore be set before it runs.
    SoundQuery query = SoundQuery::parse(text);
    // Typed further, a search looks only among the sounds it found before.
    const bool narrows = m_mapped && !m_query.isEmpty() && query.narrows(m_query);
    // Starting or ending a search changes what an empty list says, whatever it shows.
    const bool filteringChanged = query.isEmpty() != m_query.isEmpty();
    m_searchText = text;
    m_query = std::move(query);
    relist(narrows, filteringChanged);
    emit searchChanged();
}

void AudioFileListModel::setSoundSort(SoundSort sort) {
    if (sort == m_sort)
        return;
    m_sort = sort;
    relist(false, false);
    emit searchChanged();
}

// Tells whether a mapping is in effect the identity: {0, 1, 2} over three records is, {0, 2, 1} is
// not, and {0, 1} is not either because a record is missing.
bool AudioFileListModel::showsLibraryRows(bool mapped, const QList<int>& rows) const {
    const qsizetype count = m_library ? m_library->records().size() : 0;
    if (!mapped)
        return true;
    if (rows.size() != count)
        return false;
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row) != row)
            return false;
    }
    return true;
}

// `amongShown` holds only while the sort is unchanged and `m_rows` is still the result of the
// wider search; the rows then keep their order and `m_order` needs no rebuilding.
void AudioFileListModel::relist(bool amongShown, bool announce) {
    const bool mapped = m_library && (!m_query.isEmpty() || m_sort != SoundSort::newest);
    QList<int> rows;
    if (mapped) {
        if (!amongShown)
            buildOrder();
        rows = amongShown ? mappedRowsAmong(m_rows) : mappedRows();
    }
    // The same sounds in the same order: nothing to lay out or paint again.
    const bool same = mapped && m_mapped
                          ? rows == m_rows
                          : showsLibraryRows(mapped, rows) && showsLibraryRows(m_mapped, m_rows);
    if (same && !announce) {
        // The state changes over even though nothing is announced. Going from newest to oldest
        // with a single sound leaves row 0 in place, but later library changes must take the
        // mapped path.
        m_mapped = mapped;
        m_rows = std::move(rows);
        if (!mapped)
            m_order = QList<int>();
        return;
    }

    emit layoutAboutToBeChanged();
    // The cards the view holds on to (current, selected, pressed) by their library rows.
    const QModelIndexList before = persistentIndexList();
    // Has to be read while `m_mapped` and `m_rows` are still the old ones. Library rows do not
    // change during a relist, which makes them the link between the old and new view rows.
    QList<int> held;
    held.reserve(before.size());
    for (const QModelIndex& index : before)
        held.append(index.isValid() ? libraryRow(index.row()) : -1);

    m_mapped = mapped;
    m_rows = std::move(rows);
    if (!m_mapped)
        m_order = QList<int>();

    QModelIndexList after;
    if (!before.isEmpty()) {
        QList<int> shownAt;
        if (m_mapped) {
            shownAt.fill(-1, m_library->records().size());
            for (int row = 0; row < m_rows.size(); ++row)
                shownAt[m_rows.at(row)] = row;
        }
        // A card held at view row 1 of {0, 5, 2} is library row 5; in the new rows {0, 2, 5} it
        // gets view row 2. A card the new search hides gets an invalid index, so the view lets go
        // of it.
        for (const int row : std::as_const(held)) {
            const int shown = row < 0 ? -1 : (m_mapped ? shownAt.value(row, -1) : row);
            after.append(shown < 0 ? QModelIndex() : index(shown));
        }
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    emit countsChanged();
    emit resultsChanged();
}

// The library lists newest first, so a lower row is a newer sound. Equal values fall back to the
// row number, which leaves no two different rows tied and gives each new record exactly one place.
bool AudioFileListModel::before(int a, int b) const {
    switch (m_sort) {
    case SoundSort::newest:
        return a < b;
    case SoundSort::oldest:
        return a > b;
    case SoundSort::tempo:
    case SoundSort::key:
    case SoundSort::name:
        break;
    }
    const QList<AudioFile>& records = m_library->records();
    const int order = soundsort::compare(m_sort, soundsort::valueOf(m_sort, records.at(a)),
                                         soundsort::valueOf(m_sort, records.at(b)));
    return order != 0 ? order < 0 : a < b;
}

// A binary search, so `rows` must already be sorted by `before` from `from` on. Placeholders do
// not follow the sort and have to lie before `from`. The result counts from the start of `rows`,
// ready for an insertion.
qsizetype AudioFileListModel::sortedPosition(const QList<int>& rows, qsizetype from,
                                             int row) const {
    return std::lower_bound(rows.cbegin() + from, rows.cend(), row,
                            [this](int shown, int added) { return before(shown, added); }) -
           rows.cbegin();
}

// Leaves `m_order` empty for a sort that does not compare records; `mappedRows` then walks the
// library forwards or backwards instead.
void AudioFileListModel::buildOrder() {
    m_order = QList<int>();
    if (!soundsort::comparesRecords(m_sort) || !m_library)
        return;
    // Each record's value is read once; equal values keep the library's order (newest first).
    struct Entry {
        soundsort::SortValue value;
        int row;
    };
    const QList<AudioFile>& records = m_library->records();
    std::vector<Entry> entries;
    entries.reserve(records.size());
    for (int row = 0; row < records.size(); ++row) {
        if (!isPlaceholderRecord(records.at(row)))
            entries.push_back({soundsort::valueOf(m_sort, records.at(row)), row});
    }
    // Entries go in by ascending row and the sort is stable, so ties end up as `before` would put
    // them. `sortedPosition` relies on that agreement when it later searches this list.
    std::stable_sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
        return soundsort::compare(m_sort, a.value, b.value) < 0;
    });
    m_order.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& entry : entries)
        m_order.append(entry.row);
}

// Costs as much as the rows shown, not the library. It counts on `shown` starting with the
// placeholders.
QList<int> AudioFileListModel::mappedRowsAmong(const QList<int>& shown) const {
    const QList<AudioFile>& records = m_library->records();
    QList<int> rows;
    qsizetype first = 0;
    // The placeholders on top stay whatever the search.
    while (first < shown.size() && isPlaceholderRecord(records.at(shown.at(first))))
        rows.append(shown.at(first++));
    for (qsizetype at = first; at < shown.size(); ++at) {
        if (m_query.matches(records.at(shown.at(at))))
            rows.append(shown.at(at));
    }
    return rows;
}

// Two passes: the placeholders first, unfiltered, then the matching sounds in the order of the
// sort. Four records with row 0 a placeholder, oldest first and no search, give {0, 3, 2, 1}.
QList<int> AudioFileListModel::mappedRows() const {
    const QList<AudioFile>& records = m_library->records();
    const int count = static_cast<int>(records.size());
    QList<int> rows;
    for (int row = 0; row < count; ++row) {
        if (isPlaceholderRecord(records.at(row)))
            rows.append(row);
    }
    const auto take = [&](int row) {
        const AudioFile& record = records.at(row);
        if (m_query.matches(record) && !isPlaceholderRecord(record))
            rows.append(row);
    };
    if (soundsort::comparesRecords(m_sort)) {
        for (const int row : m_order)
            take(row);
    } else if (m_sort == SoundSort::oldest) {
        for (int row = count - 1; row >= 0; --row)
            take(row);
    } else {
        for (int row = 0; row < count; ++row)
            take(row);
    }
    return rows;
}

// Runs after the library has inserted. The stored numbers move up before any record is looked up
// through them: an insertion at row 1 turns {0, 3, 1} into {0, 4, 2}, which name the same records
// as before.
void AudioFileListModel::libraryInserted(int row) {
    for (int& shown : m_rows)
        shown += shown >= row ? 1 : 0;
    for (int& sorted : m_order)
        sorted += sorted >= row ? 1 : 0;
    const QList<AudioFile>& records = m_library->records();
    const AudioFile& record = records.at(row);
    qsizetype position = 0;
    const auto placeholderAt = [&](qsizetype at) {
        return isPlaceholderRecord(records.at(m_rows.at(at)));
    };
    if (isPlaceholderRecord(record)) {
        // Placeholders stay on top, in the library's order.
        while (position < m_rows.size() && placeholderAt(position) && m_rows.at(position) < row)
            ++position;
    } else {
        // The order takes in the record even if the search hides it, because the next search draws
        // its rows from `m_order` without sorting again.
        if (soundsort::comparesRecords(m_sort))
            m_order.insert(sortedPosition(m_order, 0, row), row);
        if (!m_query.matches(record))
            return;
        qsizetype first = 0;
        while (first < m_rows.size() && placeholderAt(first))
            ++first;
        position = sortedPosition(m_rows, first, row);
    }
    // Only now is the view row known. `m_rows` must grow between the two calls, as views expect
    // the old count before and the new one after.
    beginInsertRows(QModelIndex(), static_cast<int>(position), static_cast<int>(position));
    m_rows.insert(position, row);
    endInsertRows();
}

void AudioFileListModel::libraryAboutToBeRemoved(int row) {
    if (!m_mapped) {
        beginRemoveRows(QModelIndex(), row, row);
        return;
    }
    // Looked up while the numbers still match the library. A result of -1 means the search hides
    // the record: no row removal is announced, but the renumbering in `libraryRemoved` is still
    // due.
    m_removing = static_cast<int>(m_rows.indexOf(row));
    if (m_removing >= 0)
        beginRemoveRows(QModelIndex(), m_removing, m_removing);
}

void AudioFileListModel::libraryRemoved(int row) {
    if (!m_mapped) {
        endRemoveRows();
        return;
    }
    if (m_removing >= 0)
        m_rows.removeAt(m_removing);
    // Goes before the renumbering, which would turn `row + 1` into a second `row`. Nothing happens
    // for a placeholder, or when the sort keeps no order.
    m_order.removeOne(row);
    // With row 2 removed, {0, 4} left in `m_rows` becomes {0, 3}. This is done before
    // `endRemoveRows`, since views read records through these numbers as soon as it is called.
    for (int& shown : m_rows)
        shown -= shown > row ? 1 : 0;
    for (int& sorted : m_order)
        sorted -= sorted > row ? 1 : 0;
    if (m_removing >= 0)
        endRemoveRows();
    m_removing = -1;
}

Qt::ItemFlags AudioFileListModel::flags(const QModelIndex& index) const {
    // `record` is reached only for a valid index, because the tests before it cut the condition
    // short.
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // A sound whose audio is not here yet has no file to hand over.
    if (index.isValid() && !data(index, IsProcessingRole).toBool() &&
        !record(index.row()).remoteOnly)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList AudioFileListModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), AudioDragMimeData::audioType,
            AudioDragMimeData::suggestedNameType};
}

// One sound is dragged at a time, so further draggable indexes are ignored. The caller takes
// ownership of the returned object; on null, Qt's item views start no drag.
QMimeData* AudioFileListModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes) {
        if (flags(index).testFlag(Qt::ItemIsDragEnabled))
            return new AudioDragMimeData(data(index, UrlRole).toUrl());
    }
    return nullptr;
}

} // namespace quorvel
