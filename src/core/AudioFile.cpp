/*
 * Prefers a sound's stored tempo and key, and otherwise reads them from its prompt again on each
 * call.
 */
#include "core/AudioFile.h"

#include "core/MusicalKey.h"
#include "core/PromptReading.h"

namespace quorvel {

std::optional<qint64> AudioFile::extractedBPM() const {
    if (bpm)
        return bpm;
    return detectTempo(prompt);
}

std::optional<QString> AudioFile::extractedKey() const {
    if (key)
        return key;
    return detectKey(prompt, MusicalKey::detectionOrder());
}

} // namespace quorvel
