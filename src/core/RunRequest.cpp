/*
 * Builds the request a run works from and carries it into and out of two stored forms, the
 * journal's JSON and a stem's sidecar. `toJson` and `fromJson` must agree on keys and defaults,
 * and `noteIn` writes the fields that `again` later reads. Both readers set the prompt first,
 * because `readTempoAndKey` falls back on it, and pass stem names through `insertStems`.
 * `fromJson` does not judge the texts it reads, so `followsTextRules` is a separate call, while
 * `again` applies the same limits before it builds anything.
 */
#include "core/RunRequest.h"

#include "core/PromptComposer.h"
#include "core/PromptReading.h"
#include "core/SoundLibrary.h"
#include "core/SoundSidecar.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

namespace quorvel {

namespace {

// The tempo and key of a stored request: the stored ones, else (for one stored before they
// were kept on their own) those its prompt says; no tempo asks for none (0).
void readTempoAndKey(RunRequest& request, std::optional<double> bpm,
                     const std::optional<QString>& key) {
    request.bpm = bpm ? *bpm : double(detectTempo(request.prompt).value_or(0));
    const auto name = storedOrReadKey(key, request.prompt, MusicalKey::longestFirstOrder());
    request.key = name ? MusicalKey::fromRawValue(*name) : std::nullopt;
}

// Unknown names are dropped without a message and the set merges duplicates, so "drums", "drums",
// "mix" leaves one stem. The result can be empty, which `again` checks for and `fromJson` lets
// through.
void insertStems(RunRequest& request, const QStringList& names) {
    for (const QString& name : names) {
        // Only the separable parts are chosen; the full mix is kept by `keepMix`.
        if (const auto stem = StemType::fromRawValue(name); stem && *stem != StemType::mix)
            request.stems.insert(*stem);
    }
}

} // namespace

// Tempo and key go both into the prompt text and into their own fields, so changing one of them
// later without composing again makes the two disagree. The seed, negative prompt, variation and
// `keepMix` keep their defaults here.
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

qint64 RunRequest::randomSeed() {
    // The upper bound of `bounded` is exclusive, hence the + 1: a bound of 2147483648 yields 0 to
    // 2147483647, so `maxSeed` itself can be drawn.
    return static_cast<qint64>(QRandomGenerator::global()->bounded(quint64(maxSeed) + 1));
}

std::optional<qint64> RunRequest::parseSeed(const QString& text) {
    bool ok = false;
    const qint64 seed = text.trimmed().toLongLong(&ok);
    // `ok` is false for empty text, for "12.5" and for a number too large for 64 bits;
    // "2147483648" does parse and is turned down by the range check.
    if (!ok || seed < 0 || seed > maxSeed)
        return std::nullopt;
    return seed;
}

namespace {

// The composer's rules for text that comes back from a file a person can edit (a sidecar):
// at most `maxCharacters` user-perceived characters, and no control character but tabs and
// line breaks. A prompt is a description of at most 100 characters with its tempo and key.
bool textFollowsRules(const QString& text, qsizetype maxCharacters) {
    // The character scan comes before the length shortcut below, so that short texts are scanned
    // too. A carriage return counts as a control character here and fails the text.
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control && character != u'\t' &&
            character != u'\n')
            return false;
        // These two are the bidirectional overrides, which change the order in which text is
        // displayed. Unicode files them under format characters, not control characters, so the
        // category test above lets them through.
        if (character == QChar(0x202E) || character == QChar(0x202D))
            return false;
    }
    // A user-perceived character takes at least one UTF-16 unit, so a text with few enough units
    // needs no slower count. Sixty simple emoji of two units each are 120 units, go on to the
    // count below, and pass a limit of 100 as 60.
    if (text.size() <= maxCharacters)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0 and returns -1 after the last boundary, so each turn counts
    // one character; counting stops at the first one over the limit.
    while (finder.toNextBoundary() >= 0) {
        if (++count > maxCharacters)
            return false;
    }
    return true;
}

constexpr qsizetype maxDescription = 100;
constexpr qsizetype maxPrompt = 200;

} // namespace

QStringList RunRequest::stemNames() const {
    QStringList names;
    // A QSet has no fixed order, so the walk goes over `allCases` to give equal sets the same list
    // each time.
    for (const StemType stem : StemType::allCases()) {
        if (stems.contains(stem))
            names.append(stem.rawValue());
    }
    return names;
}

// A key left out here must mean the default in `fromJson`: no "variation" reads back as 1 of 1, no
// "loop" as false. The tempo is written even when it is 0, which `fromJson` treats as not stored.
QJsonObject RunRequest::toJson() const {
    QJsonObject object{
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("stems"), QJsonArray::fromStringList(stemNames())},
        {QStringLiteral("user_email"), userEmail ? QJsonValue(*userEmail) : QJsonValue()},
        {QStringLiteral("bpm"), bpm},
    };
    if (!description.isEmpty())
        object.insert(QStringLiteral("description"), description);
    if (key)
        object.insert(QStringLiteral("key"), key->rawValue());
    if (loopReady)
        object.insert(QStringLiteral("loop"), true);
    if (!negativePrompt.isEmpty())
        object.insert(QStringLiteral("negative_prompt"), negativePrompt);
    if (seed)
        object.insert(QStringLiteral("seed"), *seed);
    if (keepMix)
        object.insert(QStringLiteral("keep_mix"), true);
    if (variationCount > 1)
        object.insert(QStringLiteral("variation"), QJsonArray{variationIndex, variationCount});
    return object;
}

RunRequest RunRequest::fromJson(const QJsonObject& object) {
    RunRequest request;
    request.prompt = object.value(u"prompt").toString();
    request.description = object.value(u"description").toString();
    const QJsonValue bpm = object.value(u"bpm");
    const QJsonValue key = object.value(u"key");
    // A tempo of 0, a negative one or one that is not a number is passed on as absent, so the
    // prompt is searched for it instead.
    readTempoAndKey(request,
                    bpm.isDouble() && bpm.toDouble() > 0 ? std::optional(bpm.toDouble())
                                                         : std::nullopt,
                    key.isString() ? std::optional(key.toString()) : std::nullopt);
    QStringList stems;
    for (const QJsonValue& name : object.value(u"stems").toArray())
        stems.append(name.toString());
    insertStems(request, stems);
    if (const QJsonValue email = object.value(u"user_email"); email.isString())
        request.userEmail = email.toString();
    request.loopReady = object.value(u"loop").toBool(false);
    request.negativePrompt = object.value(u"negative_prompt").toString();
    if (const QJsonValue seed = object.value(u"seed"); seed.isDouble())
        request.seed = seed.toInteger();
    request.keepMix = object.value(u"keep_mix").toBool(false);
    if (const QJsonArray variation = object.value(u"variation").toArray(); variation.size() == 2) {
        const int index = variation.at(0).toInt(0);
        const int count = variation.at(1).toInt(0);
        // Anything out of range leaves the run as 1 of 1: [2, 4] is taken, while [0, 4], [5, 4],
        // [1, 1] and [1, 65] are not. A value that is not a whole number has become 0 above and
        // fails too.
        if (count > 1 && count <= 64 && index >= 1 && index <= count) {
            request.variationIndex = index;
            request.variationCount = count;
        }
    }
    return request;
}

// The seed, stems and loop mode are overwritten in any case, but an empty negative prompt or
// description leaves what the provenance already holds. Writing `loopReady` even when false
// matters, because `again` guesses it from the bar count when it is absent.
void RunRequest::noteIn(SoundProvenance& provenance) const {
    provenance.seed = seed;
    if (!negativePrompt.isEmpty())
        provenance.negativePrompt = negativePrompt;
    if (!description.isEmpty())
        provenance.description = description;
    provenance.runStems = stemNames();
    provenance.loopReady = loopReady;
}

// The negative prompt shares the description's limit.
bool RunRequest::followsTextRules() const {
    return textFollowsRules(prompt, maxPrompt) && textFollowsRules(description, maxDescription) &&
           textFollowsRules(negativePrompt, maxDescription);
}

std::optional<RunRequest> RunRequest::again(const SoundSidecar& sidecar) {
    if (!sidecar.prompt || sidecar.prompt->trimmed().isEmpty())
        return std::nullopt;
    // What is sent again is what the sidecar says: it must be what the composer could send.
    if (!textFollowsRules(*sidecar.prompt, maxPrompt) ||
        !textFollowsRules(sidecar.provenance.description.value_or(QString()), maxDescription) ||
        !textFollowsRules(sidecar.provenance.negativePrompt.value_or(QString()), maxDescription))
        return std::nullopt;
    const SoundProvenance& provenance = sidecar.provenance;
    RunRequest request;
    request.prompt = *sidecar.prompt;
    request.description = provenance.description.value_or(SoundLibrary::cleanText(*sidecar.prompt));
    readTempoAndKey(request, sidecar.bpm ? std::optional(double(*sidecar.bpm)) : std::nullopt,
                    sidecar.key);
    // The run's own list wins whenever it is present, even if empty; the sound's own stem is the
    // fallback for sidecars without one. If that stem is the mix, `insertStems` drops it and the
    // check below gives no request.
    insertStems(request, provenance.runStems.value_or(
                             sidecar.stemType ? QStringList{*sidecar.stemType} : QStringList()));
    if (request.stems.isEmpty())
        return std::nullopt;
    request.negativePrompt = provenance.negativePrompt.value_or(QString());
    // A sidecar that does not say its loop mode counts as a loop when it records a number of bars.
    request.loopReady = provenance.loopReady.value_or(provenance.loopBars.has_value());
    request.seed = randomSeed();
    return request;
}

} // namespace quorvel
