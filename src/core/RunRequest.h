#pragma once

#include "core/MusicalKey.h"
#include "core/StemType.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

struct SoundProvenance;
struct SoundSidecar;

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
    // What the generation model is asked to keep out of the sound (its negative prompt);
    // empty for nothing.
    QString negativePrompt;
    // The generation model's seed. A run without one draws a random seed when it starts, so
    // every run asks with an explicit seed and can be asked for again.
    std::optional<qint64> seed;
    // Which of the variations queued together this run is: the `variationIndex`th (from 1) of
    // `variationCount` runs of the same request with different seeds ("1 of 4"). A run asked
    // for on its own is 1 of 1.
    int variationIndex = 1;
    int variationCount = 1;
    // The generated sound is stored too, as one more sound of the run (stem type `mix`, with a
    // sidecar of its own, in the run's take); otherwise it is gone when the run ends.
    bool keepMix = false;

    // A request for `description` with the composed prompt (see composePrompt).
    static RunRequest compose(const QString& description, double bpm, std::optional<MusicalKey> key,
                              QSet<StemType> stems, std::optional<QString> userEmail,
                              bool loopReady = false);

    // The seeds the generation model accepts: 0 to 2^31 - 1.
    static constexpr qint64 maxSeed = 2147483647;
    // A random seed in that range.
    static qint64 randomSeed();
    // A seed typed by a person, when it is a whole number in that range.
    static std::optional<qint64> parseSeed(const QString& text);

    // The chosen stems as raw values, in the order vocals, drums, bass, other.
    QStringList stemNames() const;

    // The request as the run journal keeps it: "prompt", "stems", "user_email" (null for
    // nobody) and "bpm" always, "description", "key", "loop", "negative_prompt", "seed",
    // "keep_mix" and "variation" ([index, count], for one of several) when they have a value. Read
    // back, values of the wrong JSON type count as absent, stem names this version does not know
    // are left out, and an entry of an older version, which keeps no tempo or key of its own, asks
    // for those its prompt says.
    QJsonObject toJson() const;
    static RunRequest fromJson(const QJsonObject& object);

    // Notes in the provenance of a stored stem what its sidecar keeps of the request besides
    // the prompt, tempo and key (the seed, the negative prompt, the description, the chosen
    // stems and the loop mode), so that `again` can ask for it once more.
    void noteIn(SoundProvenance& provenance) const;

    // Whether its texts are ones the composer could have sent (the rules `again` applies to a
    // sidecar's): the description and the text to avoid at most 100 characters, the prompt at
    // most 200, and none with a control character but tabs and line breaks. A request read
    // from a file a person can edit is sent only when they are.
    bool followsTextRules() const;

    // The request of the run that stored the sound of `sidecar`, with a new random seed and no
    // user: its prompt, tempo, key, chosen stems, negative prompt and loop mode (sidecars
    // without the run's stems give the sound's own stem). No value when the sidecar has no
    // prompt or names no stem.
    static std::optional<RunRequest> again(const SoundSidecar& sidecar);
};

} // namespace quorvel
