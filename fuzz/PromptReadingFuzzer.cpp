// Tempo and key reading of prompts, and everything built from a prompt's text: the composed
// prompt, the clean text, display prompt and file names of a stored stem. An input that
// starts with 0xff is the UTF-16 text of the bytes after it, so that texts no UTF-8 decodes
// to (lone surrogates) are met too; the file names must hold nothing but letters, digits and
// their marks (of any script, whole surrogate pairs only), '-' and '_' (and the copy's
// ".wav"): never a separator, dot, space, control or format character.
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
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t code = name.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < name.size() &&
            name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        const QChar::Category category = QChar::category(code);
        const bool allowed =
            code == u'-' || code == u'_' ||
            (!QChar::isSurrogate(code) &&
             (QChar::isLetterOrNumber(code) || category == QChar::Mark_NonSpacing ||
              category == QChar::Mark_SpacingCombining));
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
