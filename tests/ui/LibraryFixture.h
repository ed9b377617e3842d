#pragma once

#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "player/Player.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/PeakStore.h"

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

// A list view as the library pane makes one: on `model`, with the actions on a player of its
// own and a store of waveforms. `View` may be a subclass of the list view (for counting).
template <typename View = AudioFileListView> struct ListRig {
    explicit ListRig(AudioFileListModel* model, QWidget* parent = nullptr)
        : actions(model, player)
        , view(std::make_unique<View>(actions, &peaks, parent)) {}

    Player player;
    LibraryActions actions;
    PeakStore peaks;
    std::unique_ptr<View> view;
};

} // namespace quorvel::test
