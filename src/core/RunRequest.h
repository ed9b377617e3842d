#pragma once

#include "core/MusicalKey.h"
#include "core/StemType.h"

#include <QSet>
#include <QString>
#include <optional>

namespace quorvel {

// Everything a run is asked for, fixed when Create is pressed: nothing in a running run reads
// what the user chooses afterwards, so the stored file names and sidecars always describe the
// sound that was asked for. The journal keeps it, so a resumed run asks for the same.
struct RunRequest {
    // The description as typed, without tempo or key.
    QString description;
    // What the generation model is sent: the description, the key and "<bpm> bpm".
    QString prompt;
    double bpm = 120.0;
    std::optional<MusicalKey> key;
    QSet<StemType> stems;
    // The user the stems are stored for, whoever is signed in when they are.
    std::optional<QString> userEmail;
    // Stems stretched to the asked tempo and cut to the same whole bars, instead of trimmed
    // by their own silence.
    bool loopReady = false;

    // A request for `description` with the composed prompt (see composePrompt).
    static RunRequest compose(const QString& description, double bpm, std::optional<MusicalKey> key,
                              QSet<StemType> stems, std::optional<QString> userEmail,
                              bool loopReady = false);
};

} // namespace quorvel
