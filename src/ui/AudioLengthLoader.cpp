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

// One file the worker took: its location, the row it stood in and its length when readable.
struct Learnt {
    QUrl url;
    int row;
    std::optional<double> seconds;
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
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    const auto deliver = [hand = m_hand](QList<Learnt> files, bool last) {
        platform::postToMain([hand, files = std::move(files), last] {
            AudioLengthLoader* loader = hand->loader.data();
            if (loader == nullptr)
                return;
            for (const Learnt& file : files) {
                loader->m_asked.insert(file.url);
                if (file.seconds)
                    loader->m_model->setDuration(file.url, *file.seconds, file.row);
            }
            if (last)
                loader->passEnded();
        });
    };
    platform::BackgroundTasks::start([records = m_model->records(), known = m_model->durations(),
                                      asked = m_asked, deliver,
                                      hand = m_hand](const std::stop_token& stop) {
        QList<Learnt> batch;
        QSet<QUrl> seen;
        QElapsedTimer sinceHandOff;
        sinceHandOff.start();
        for (int row = 0; row < records.size(); ++row) {
            if (stop.stop_requested() || hand->gone)
                return;
            const AudioFile& record = records.at(row);
            if (AudioFileListModel::isProcessing(record))
                continue;
            if (asked.contains(record.url) || known.contains(record.url) ||
                seen.contains(record.url))
                continue;
            seen.insert(record.url);
            batch.append({record.url, row, readLength(record.url.toLocalFile())});
            if (sinceHandOff.elapsed() >= batchMilliseconds) {
                deliver(std::exchange(batch, {}), false);
                sinceHandOff.restart();
            }
        }
        deliver(std::move(batch), true);
    });
}

void AudioLengthLoader::passEnded() {
    m_running = false;
    emit finished();
    if (std::exchange(m_again, false))
        loadMissing();
}

} // namespace quorvel
