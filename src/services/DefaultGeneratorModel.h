#pragma once

#include "core/AudioGeneratorViewModel.h"

#include <memory>

namespace quorvel {

// The generator model as the screens and the command-line companion use it: with the real
// generation and separation clients and the user's sound folder.
std::unique_ptr<AudioGeneratorViewModel> makeAudioGeneratorViewModel(QObject* parent = nullptr);

} // namespace quorvel
