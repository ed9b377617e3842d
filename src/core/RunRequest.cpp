#include "core/RunRequest.h"

#include "core/PromptComposer.h"

namespace quorvel {

RunRequest RunRequest::compose(const QString& description, double bpm,
                               std::optional<MusicalKey> key, QSet<StemType> stems,
                               std::optional<QString> userEmail, bool loopReady) {
    RunRequest request;
    request.description = description;
    request.prompt = composePrompt(description, key, bpm);
    request.bpm = bpm;
    request.key = key;
    request.stems = std::move(stems);
    request.userEmail = std::move(userEmail);
    request.loopReady = loopReady;
    return request;
}

} // namespace quorvel
