#include "core/AudioFileListModel.h"

#include "core/AudioDragMimeData.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/SoundLibraryModel.h"

namespace quorvel {

AudioFileListModel::AudioFileListModel(SoundLibraryModel* library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library) {
    using Library = SoundLibraryModel;
    connect(library, &Library::aboutToBeInserted, this,
            [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    connect(library, &Library::inserted, this, [this] {
        endInsertRows();
        followGenerating();
    });
    connect(library, &Library::aboutToBeRemoved, this,
            [this](int row) { beginRemoveRows(QModelIndex(), row, row); });
    connect(library, &Library::removed, this, [this] {
        endRemoveRows();
        followGenerating();
    });
    connect(library, &Library::aboutToBeReset, this, [this] { beginResetModel(); });
    connect(library, &Library::wasReset, this, [this] {
        endResetModel();
        followGenerating();
    });
    connect(library, &Library::runsChanged, this, &AudioFileListModel::followGenerating);
    connect(library, &Library::durationsLearnt, this, [this](const QList<int>& rows) {
        for (const int row : rows)
            emit dataChanged(index(row), index(row), {DurationRole});
    });
    connect(library, &Library::placeholderStageChanged, this,
            [this](int row) { emit dataChanged(index(row), index(row), {StageRole}); });
    // The library going away empties the list.
    connect(library, &QObject::destroyed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

AudioFileListModel::AudioFileListModel(AudioGeneratorViewModel* model, QObject* parent)
    : AudioFileListModel(&model->library(), parent) {
}

void AudioFileListModel::followGenerating() {
    const bool generating = isGenerating();
    if (generating == m_generating)
        return;
    m_generating = generating;
    emit isGeneratingChanged();
}

int AudioFileListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_library)
        return 0;
    return static_cast<int>(m_library->records().size());
}

const AudioFile& AudioFileListModel::record(int row) const {
    return m_library->records().at(row);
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

template <typename T> static QVariant optionalVariant(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

QVariant AudioFileListModel::data(const QModelIndex& index, int role) const {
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
    case StageRole:
        return m_library->placeholderStage(file.id);
    case DetectedBpmRole:
        return optionalVariant(file.detectedBpm);
    case LoopBarsRole:
        return optionalVariant(file.loopBars);
    default:
        return {};
    }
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
                  {DetectedBpmRole, "detectedBpm"},
                  {LoopBarsRole, "loopBars"}});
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

void AudioFileListModel::setDuration(const QUrl& url, double seconds, int /*rowHint*/) {
    if (m_library)
        m_library->setDuration(url, seconds);
}

void AudioFileListModel::setDuration(const QString& path, double seconds, int rowHint) {
    if (!path.isEmpty())
        setDuration(QUrl::fromLocalFile(path), seconds, rowHint);
}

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
    return path.isEmpty() ? -1 : rowOf(QUrl::fromLocalFile(path), rowHint);
}

Qt::ItemFlags AudioFileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (index.isValid() && !data(index, IsProcessingRole).toBool())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList AudioFileListModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list"), AudioDragMimeData::audioType,
            AudioDragMimeData::suggestedNameType};
}

QMimeData* AudioFileListModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes) {
        if (flags(index).testFlag(Qt::ItemIsDragEnabled))
            return new AudioDragMimeData(data(index, UrlRole).toUrl());
    }
    return nullptr;
}

} // namespace quorvel
