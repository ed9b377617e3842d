#pragma once

#include <QString>
#include <optional>

namespace quorvel::platform {

// The tempo a WAV file tells music software, in an "acid" chunk (the chunk loop-based editors
// and most DAWs read): beats per minute, the number of beats the file lasts (worked out from
// its own length), a 4/4 meter, whether the file is a loop or a one-shot, and the root note
// of its key when it has one (the chunk has no field for the mode).
struct AcidChunk {
    double tempo = 0;
    bool loop = false;
    // The key's tonic as a pitch class, C 0 to B 11; written as the MIDI note of that name in
    // the octave of middle C.
    std::optional<int> rootNote;
};

// Puts an acid chunk into the RIFF WAVE file at `path`, just before its data chunk (where
// readers that stop at the data find it), replacing one it had; every other chunk is kept
// as it was. The file is rewritten under a temporary name and put into place whole. Returns
// false, leaving the file unchanged, when it is not a RIFF WAVE file with a format and a data
// chunk, when the tempo is not above 0, or when it cannot be rewritten.
bool writeAcidChunk(const QString& path, const AcidChunk& acid);

} // namespace quorvel::platform
