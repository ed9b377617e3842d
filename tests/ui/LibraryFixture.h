#pragma once

#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace quorvel::test {

// A sound folder of one user in a temporary directory, and a generator model listing it.
class LibraryFixture {
public:
    static inline const QString user = QStringLiteral("ada@example.com");

    LibraryFixture();
    ~LibraryFixture();

    QString folder() const;
    // Stores a sound of `seconds` of a quiet tone as <name>.wav with its sidecar.
    QString addSound(const QString& name, double seconds, const QString& prompt = {});
    // Stores `count` sounds whose files all link to one short WAV file.
    void addLinkedSounds(int count);
    // A file that is not audio, with a sidecar.
    QString addBrokenSound(const QString& name);

    // Signs the user in and waits until the library is listed.
    AudioGeneratorViewModel& model();
    // The listed library as the list view shows it.
    AudioFileListModel* listModel();

private:
    void writeSidecar(const QString& base, const QString& prompt);

    QTemporaryDir m_directory;
    std::unique_ptr<AudioGeneratorViewModel> m_model;
    std::unique_ptr<AudioFileListModel> m_listModel;
};

} // namespace quorvel::test
