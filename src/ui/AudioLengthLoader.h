#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace quorvel {

class AudioFileListModel;

// Learns the lengths of the list's sound files, each file once: a worker reads the files'
// headers (no audio is decoded) and hands the lengths to the list model in batches, where
// each becomes a change of that one row. A file whose length cannot be read writes
// "Error loading duration: " and keeps no length (the card shows 0:00).
class AudioLengthLoader : public QObject {
    Q_OBJECT

public:
    explicit AudioLengthLoader(AudioFileListModel* model, QObject* parent = nullptr);
    ~AudioLengthLoader() override;

    // Starts learning the length of every record of the model whose file has none yet and
    // has not been asked for before.
    void loadMissing();

signals:
    // A batch started by `loadMissing` has been read to its end.
    void finished();

private:
    struct Hand;
    AudioFileListModel* m_model;
    QSet<QString> m_asked;
    std::shared_ptr<Hand> m_hand;
};

} // namespace quorvel
