// Tempo and key reading of prompts, and everything built from a prompt's text: the composed
// prompt, the clean text, display prompt and file names of a stored stem.
#include "FuzzSupport.h"
#include "core/MusicalKey.h"
#include "core/PromptComposer.h"
#include "core/PromptReading.h"
#include "core/SoundLibrary.h"

#include <QDateTime>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    (void)detectTempo(text);
    (void)detectKey(text, MusicalKey::longestFirstOrder());
    (void)detectKey(text, MusicalKey::detectionOrder());
    // The size picks a key (or none) and a tempo, so every choice is met.
    const std::optional<MusicalKey> key =
        size % 25 == 24 ? std::nullopt : std::optional(MusicalKey::allCases()[size % 25]);
    const QString prompt = composePrompt(text, key, 60.0 + double(size % 141));
    (void)SoundLibrary::displayPrompt(text, StemType::vocals);
    (void)SoundLibrary::baseName(prompt, StemType::other,
                                 QDateTime(QDate(2024, 5, 1), QTime(14, 3)));
    (void)temporaryCopyName(prompt, QDateTime(QDate(2024, 5, 1), QTime(14, 3)));
    return 0;
}
