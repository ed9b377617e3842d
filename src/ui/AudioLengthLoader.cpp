#include "ui/AudioLengthLoader.h"

#include "core/AudioFileListModel.h"
#include "platform/AudioReader.h"
#include "platform/BackgroundTasks.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <atomic>
#include <optional>

namespace quorvel {

namespace {

struct Wanted {
    QString path;
    int row;
};

struct Learnt {
    QString path;
    int row;
    double seconds;
};

// Lengths reach the list at most this often, so thousands of files make tens of hand-offs.
constexpr qint64 batchMilliseconds = 30;

std::optional<double> readLength(const QString& path) {
    try {
        const platform::AudioReader reader(path);
        if (reader.sampleRate() <= 0)
            return 0.0;
        return static_cast<double>(reader.frameCount()) / reader.sampleRate();
    } catch (const platform::Failure& failure) {
        platform::diagnostic(QStringLiteral("Error loading duration: ") + failure.description());
        return std::nullopt;
    }
}

} // namespace

// What the workers hand their results through: the loader while it exists (read on the main
// thread only), and whether it has gone (read by the workers, to stop early).
struct AudioLengthLoader::Hand {
    QPointer<AudioLengthLoader> loader;
    std::atomic<bool> gone{false};
};

AudioLengthLoader::AudioLengthLoader(AudioFileListModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_hand(std::make_shared<Hand>()) {
    m_hand->loader = this;
}

AudioLengthLoader::~AudioLengthLoader() {
    m_hand->gone = true;
}

void AudioLengthLoader::loadMissing() {
    QList<Wanted> wanted;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const AudioFile& record = m_model->record(row);
        if (AudioFileListModel::isProcessing(record))
            continue;
        const QString path = record.url.toLocalFile();
        if (m_asked.contains(path) || m_model->duration(path))
            continue;
        m_asked.insert(path);
        wanted.append({path, row});
    }
    if (wanted.isEmpty()) {
        emit finished();
        return;
    }
    const auto deliver = [hand = m_hand](QList<Learnt> lengths, bool last) {
        platform::postToMain([hand, lengths = std::move(lengths), last] {
            AudioLengthLoader* loader = hand->loader.data();
            if (loader == nullptr)
                return;
            for (const Learnt& learnt : lengths)
                loader->m_model->setDuration(learnt.path, learnt.seconds, learnt.row);
            if (last)
                emit loader->finished();
        });
    };
    platform::BackgroundTasks::start(
        [wanted = std::move(wanted), deliver, hand = m_hand](const std::stop_token& stop) {
            QList<Learnt> batch;
            QElapsedTimer sinceHandOff;
            sinceHandOff.start();
            for (const Wanted& file : wanted) {
                if (stop.stop_requested() || hand->gone)
                    return;
                if (const auto seconds = readLength(file.path))
                    batch.append({file.path, file.row, *seconds});
                if (sinceHandOff.elapsed() >= batchMilliseconds) {
                    deliver(std::exchange(batch, {}), false);
                    sinceHandOff.restart();
                }
            }
            deliver(std::move(batch), true);
        });
}

} // namespace quorvel
