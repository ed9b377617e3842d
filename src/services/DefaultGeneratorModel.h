#pragma once

#include "core/AudioGeneratorViewModel.h"
#include "core/RunResumer.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <stop_token>

namespace quorvel {

// The generator model as the screens and the command-line companion use it: with the real
// generation and separation clients, the user's sound folder and run journal.
std::unique_ptr<AudioGeneratorViewModel> makeAudioGeneratorViewModel(QObject* parent = nullptr);

// The real clients, sound folder and run journal, for resuming dead runs.
GenerationRun::Services defaultRunServices();

// Resumes the runs of processes that died (a crash, kill -9, a power cut) and sweeps their
// leftovers, on a background task; the window calls it once at start-up. Each run's stems
// are stored for the user who started it. `finished` then runs on the main thread with what
// happened to each run, unless `context` is gone by then (a window that stored stems
// reloads its library: `AudioGeneratorViewModel::loadSavedFiles`). Returns the task's stop.
std::stop_source
resumeInterruptedRuns(QObject* context,
                      std::function<void(const QList<RunResumer::Outcome>&)> finished);

} // namespace quorvel
