// Tempo and key reading of prompts, and everything built from a prompt's text: the composed
// prompt, the clean text, display prompt and file names of a stored stem. An input that
// starts with 0xff is the UTF-16 text of the bytes after it, so that texts no UTF-8 decodes
// to (lone surrogates) are met too; the file names must hold nothing but ASCII letters,
// digits, '-' and '_' (and the copy's ".wav").
#include "FuzzSupport.h"
#include "core/MusicalKey.h"
#include "core/PromptComposer.h"
#include "core/PromptReading.h"
#include "core/SoundLibrary.h"

#include <QDateTime>
#include <cstdlib>
#include <cstring>

namespace {

QString textOf(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || data[0] != 0xff)
        return QString::fromUtf8(quorvel::fuzz::bytesOf(data, size));
    QString text(qsizetype((size - 1) / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data + 1, std::size_t(text.size()) * sizeof(QChar));
    return text;
}

void requireNameCharacters(QStringView name) {
    for (const QChar character : name) {
        const char16_t code = character.unicode();
        const bool allowed = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
                             (code >= u'0' && code <= u'9') || code == u'-' || code == u'_';
        if (!allowed)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const QString text = textOf(data, size);
    (void)detectTempo(text);
    (void)detectKey(text, MusicalKey::longestFirstOrder());
    (void)detectKey(text, MusicalKey::detectionOrder());
    // The size picks a key (or none) and a tempo, so every choice is met.
    const std::optional<MusicalKey> key =
        size % 25 == 24 ? std::nullopt : std::optional(MusicalKey::allCases()[size % 25]);
    const QString prompt = composePrompt(text, key, 60.0 + double(size % 141));
    (void)SoundLibrary::displayPrompt(text, StemType::vocals);
    const QDateTime time(QDate(2024, 5, 1), QTime(14, 3));
    requireNameCharacters(SoundLibrary::baseName(prompt, StemType::other, time));
    const QString copy = temporaryCopyName(prompt, time);
    if (!copy.endsWith(QStringLiteral(".wav")))
        std::abort();
    requireNameCharacters(QStringView(copy).chopped(4));
    return 0;
}
