#include "services/DefaultGeneratorModel.h"

#include "platform/BackgroundTasks.h"
#include "services/DemucsAPIService.h"
#include "services/ReplicateAPIService.h"

namespace quorvel {

std::unique_ptr<AudioGeneratorViewModel> makeAudioGeneratorViewModel(QObject* parent) {
    return std::make_unique<AudioGeneratorViewModel>(std::make_shared<ReplicateAPIService>(),
                                                     std::make_shared<DemucsAPIService>(),
                                                     SoundLibrary(), parent);
}

GenerationRun::Services defaultRunServices() {
    return {std::make_shared<ReplicateAPIService>(), std::make_shared<DemucsAPIService>(),
            SoundLibrary(), std::make_shared<RunJournal>()};
}

std::stop_source
resumeInterruptedRuns(QObject* context,
                      std::function<void(const QList<RunResumer::Outcome>&)> finished) {
    QPointer<QObject> guard(context);
    return platform::BackgroundTasks::start(
        [guard, finished = std::move(finished)](std::stop_token stop) {
            const auto outcomes = RunResumer(defaultRunServices()).resumeDeadRuns(stop);
            platform::postToMain([guard, finished, outcomes] {
                if (guard && finished)
                    finished(outcomes);
            });
        });
}

} // namespace quorvel
