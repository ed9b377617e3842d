#pragma once

#include "core/AudioFile.h"

#include <QWidget>
#include <functional>

namespace quorvel {

class AudioGeneratorViewModel;

// Holds the library list's place in the composer until the list of sound cards is built:
// the same constructor and delete hook, nothing drawn.
class AudioFileListView : public QWidget {
public:
    explicit AudioFileListView(AudioGeneratorViewModel* model, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_model(model) {}

    void setOnDelete(std::function<void(const AudioFile&)> onDelete) {
        m_onDelete = std::move(onDelete);
    }
    // What the cards' delete buttons will call.
    void requestDelete(const AudioFile& file) const {
        if (m_onDelete)
            m_onDelete(file);
    }

private:
    [[maybe_unused]] AudioGeneratorViewModel* m_model;
    std::function<void(const AudioFile&)> m_onDelete;
};

} // namespace quorvel
