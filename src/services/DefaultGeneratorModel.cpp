/*
 * Wires the Replicate and Demucs clients, with their default HTTP client and polling limits, into
 * a view model or a set of run services.
 */
#include "services/DefaultGeneratorModel.h"

#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"

namespace quorvel {

std::unique_ptr<AudioGeneratorViewModel> makeAudioGeneratorViewModel(QObject* parent) {
    return std::make_unique<AudioGeneratorViewModel>(std::make_shared<ReplicateAPIService>(),
                                                     std::make_shared<DemucsAPIService>(),
                                                     SoundLibrary(), parent);
}

// Builds its own clients and journal object on each call; none is kept here.
GenerationRun::Services defaultRunServices() {
    return {std::make_shared<ReplicateAPIService>(), std::make_shared<DemucsAPIService>(),
            SoundLibrary(), std::make_shared<RunJournal>()};
}

} // namespace quorvel
