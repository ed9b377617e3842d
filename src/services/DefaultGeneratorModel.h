#pragma once

#include "core/AudioGeneratorViewModel.h"
#include "core/RunResumer.h"

#include <QObject>
#include <memory>

namespace quorvel {

// The generator model as the screens and the command-line companion use it: with the real
// generation and separation clients, the user's sound folder and run journal.
std::unique_ptr<AudioGeneratorViewModel> makeAudioGeneratorViewModel(QObject* parent = nullptr);

// The real clients, the user's sound folder and run journal: what the application's runs
// and the resumer of dead runs work with.
GenerationRun::Services defaultRunServices();

} // namespace quorvel
