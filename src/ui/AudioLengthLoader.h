#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>

namespace quorvel {

class AudioFileListModel;

// Learns the lengths of the list's sound files, each file once: a worker picks the files
// whose length is not known, reads their headers (no audio is decoded) and hands the
// lengths to the list model in batches, where each becomes a change of that one row. A file
// whose length cannot be read writes "Error loading duration: " and keeps no length (the
// card shows 0:00). The main thread only takes shared copies of the lists, so asking costs
// it nothing however large the library is.
class AudioLengthLoader : public QObject {
    Q_OBJECT

public:
    explicit AudioLengthLoader(AudioFileListModel* model, QObject* parent = nullptr);
    ~AudioLengthLoader() override;

    // Starts learning the length of every record of the model whose file has none yet and
    // has not been asked for before. While a pass runs, a new request waits for its end.
    void loadMissing();

signals:
    // A pass started by `loadMissing` has been read to its end.
    void finished();

private:
    struct Hand;
    void passEnded();

    AudioFileListModel* m_model;
    QSet<QUrl> m_asked;
    bool m_running = false;
    bool m_again = false;
    std::shared_ptr<Hand> m_hand;
};

} // namespace quorvel
