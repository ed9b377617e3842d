#include "core/AudioFileListModel.h"

#include "core/AudioDragMimeData.h"
#include "core/AudioGeneratorViewModel.h"

namespace quorvel {

AudioFileListModel::AudioFileListModel(AudioGeneratorViewModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model) {
    using Model = AudioGeneratorViewModel;
    connect(model, &Model::savedAudioFileAboutToBeInserted, this,
            [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    connect(model, &Model::savedAudioFileInserted, this, [this] { endInsertRows(); });
    connect(model, &Model::savedAudioFileAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows(QModelIndex(), row, row); });
    connect(model, &Model::savedAudioFileRemoved, this, [this] { endRemoveRows(); });
    connect(model, &Model::savedAudioFilesAboutToBeReset, this, [this] { beginResetModel(); });
    connect(model, &Model::savedAudioFilesReset, this, [this] { endResetModel(); });
    connect(model, &Model::isGeneratingChanged, this, &AudioFileListModel::isGeneratingChanged);
    // The generator model going away empties the list.
    connect(model, &QObject::destroyed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int AudioFileListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_model)
        return 0;
    return static_cast<int>(m_model->savedAudioFiles().size());
}

const AudioFile& AudioFileListModel::record(int row) const {
    return m_model->savedAudioFiles().at(row);
}

QList<AudioFile> AudioFileListModel::records() const {
    return m_model ? m_model->savedAudioFiles() : QList<AudioFile>();
}

bool AudioFileListModel::isGenerating() const {
    return m_model && m_model->isGenerating();
}

bool AudioFileListModel::isProcessing(const AudioFile& record) {
    return record.url.path().isEmpty() || record.fileName == u"processing...";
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
        return isProcessing(file);
    case DurationRole:
        return optionalVariant(duration(file.url));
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
                  {DurationRole, "duration"}});
    return names;
}

std::optional<double> AudioFileListModel::duration(const QUrl& url) const {
    const auto found = m_durations.constFind(url);
    if (found == m_durations.cend())
        return std::nullopt;
    return *found;
}

std::optional<double> AudioFileListModel::duration(const QString& path) const {
    if (path.isEmpty())
        return std::nullopt;
    return duration(QUrl::fromLocalFile(path));
}

void AudioFileListModel::setDuration(const QUrl& url, double seconds, int rowHint) {
    if (url.path().isEmpty())
        return;
    const auto known = m_durations.constFind(url);
    if (known != m_durations.cend() && *known == seconds)
        return;
    m_durations.insert(url, seconds);
    const int row = rowOf(url, rowHint);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {DurationRole});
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
