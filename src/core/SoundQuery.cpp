/*
 * Turns the text of a search field into a query and tests sound records against it. `parse` cuts
 * the text into quoted phrases and terms, and `read` files each term as a filter or, failing that,
 * as a word to look for in the prompt. `matches` then asks a record to pass each kind of filter in
 * use, where one value of a kind is enough, and to hold all the words. Words and prompts meet only
 * in the form `fold` gives them. `narrows` compares two queries without looking at records, and
 * `withStem` edits the text itself, reading parts as `read` does.
 */
#include "core/SoundQuery.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

bool isAscii(QStringView text) {
    for (const QChar character : text) {
        if (character.unicode() >= 0x80)
            return false;
    }
    return true;
}

// "120" or "120-130" (either order), whole numbers of at most three digits.
std::optional<SoundQuery::TempoRange> readRange(QStringView text) {
    // Anchored at both ends, so "1200", "120-" and "120bpm" give no range. Three digits at most
    // also keep the conversions below from overflowing.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3})(?:-(\\d{1,3}))?$"));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 low = match.capturedView(1).toLongLong();
    // A single number becomes a range of one: "120" gives 120 to 120, while "130-120" is put in
    // order as 120 to 130.
    const qint64 high = match.hasCaptured(2) ? match.capturedView(2).toLongLong() : low;
    return SoundQuery::TempoRange{std::min(low, high), std::max(low, high)};
}

// A part by its raw value, in either case, with or without its plural "s".
std::optional<StemType> readStem(QStringView text) {
    for (const StemType stem : StemType::allCases()) {
        const QString raw = stem.rawValue();
        if (text.compare(raw, Qt::CaseInsensitive) == 0 ||
            (raw.endsWith(u's') &&
             text.compare(QStringView(raw).chopped(1), Qt::CaseInsensitive) == 0) ||
            (!raw.endsWith(u's') && text.compare(raw + u's', Qt::CaseInsensitive) == 0))
            return stem;
    }
    return std::nullopt;
}

// Whether every one of `needles` (folded) occurs in `folded`, a folded text.
bool containsAll(QStringView folded, const QStringList& needles) {
    // True for an empty list. Both sides must be folded already, since the comparison is exact.
    return std::all_of(needles.cbegin(), needles.cend(),
                       [folded](const QString& needle) { return folded.contains(needle); });
}

// Whether every one of `narrow` lies within one of `wide` (each may be several ranges, read as
// their union): a range is taken as lying within the union only when one range holds it.
bool rangesWithin(const QList<SoundQuery::TempoRange>& narrow,
                  const QList<SoundQuery::TempoRange>& wide) {
    // An empty list sets no limit, so anything lies within it. This must be asked first: two empty
    // lists count as within, but an unlimited `narrow` never lies within a limited `wide`.
    if (wide.isEmpty())
        return true;
    if (narrow.isEmpty())
        return false;
    // 120-130 lies within 110-140. 110-130 is refused against 110-120 and 120-130 together,
    // although they cover it.
    return std::all_of(narrow.cbegin(), narrow.cend(), [&](const SoundQuery::TempoRange& range) {
        return std::any_of(wide.cbegin(), wide.cend(), [&](const SoundQuery::TempoRange& outer) {
            return outer.low <= range.low && range.high <= outer.high;
        });
    });
}

// The rule of `rangesWithin` for sets: an empty set means no filter, not a filter that nothing
// passes.
template <typename T> bool setWithin(const QSet<T>& narrow, const QSet<T>& wide) {
    return wide.isEmpty() || (!narrow.isEmpty() && wide.contains(narrow));
}

// The term must be longer than the prefix, so a bare "bpm:" is no filter and ends up as a word.
bool startsWithTerm(QStringView term, QStringView prefix) {
    return term.size() > prefix.size() && term.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

bool SoundQuery::TempoRange::contains(double bpm) const {
    // Rounded first, so a tempo of 119.6 is found by "120"; both ends of the range count.
    const double whole = std::round(bpm);
    return whole >= static_cast<double>(low) && whole <= static_cast<double>(high);
}

// Brings text to the form in which it is compared: case and accents gone, each run of white space
// one space, none at either end. "Café  Noir" becomes "cafe noir".
QString SoundQuery::fold(QStringView text) {
    QString folded;
    folded.reserve(text.size());
    const auto append = [&folded](QChar character) {
        if (character.isSpace()) {
            if (!folded.isEmpty() && !folded.endsWith(u' '))
                folded.append(u' ');
        } else {
            folded.append(character);
        }
    };
    if (isAscii(text)) {
        for (const QChar character : text)
            append(character.toLower());
    } else {
        // Decomposing comes first because an accented letter may be a single character; only once
        // split does its accent stand alone as a mark that can be dropped.
        const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
        for (const QChar character : decomposed) {
            if (character.category() != QChar::Mark_NonSpacing)
                append(character);
        }
        // Done on the whole string, so that letters stored as two `QChar`s are folded too.
        folded = folded.toCaseFolded();
    }
    if (folded.endsWith(u' '))
        folded.chop(1);
    return folded;
}

SoundQuery SoundQuery::parse(const QString& text) {
    SoundQuery query;
    // Terms are separated by white space; a double quote opens a phrase that runs to the next
    // one, or to the end while it is still being typed.
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size) {
        if (text.at(at).isSpace()) {
            ++at;
            continue;
        }
        if (text.at(at) == u'"') {
            // A phrase goes straight to the words and never through `read`, so "loop" or "key:..."
            // in quotes is looked for as text.
            const qsizetype close = text.indexOf(u'"', at + 1);
            const qsizetype end = close < 0 ? size : close;
            const QString phrase = fold(QStringView(text).mid(at + 1, end - at - 1));
            if (!phrase.isEmpty())
                query.m_words.append(phrase);
            at = close < 0 ? size : close + 1;
            continue;
        }
        qsizetype end = at;
        // A quote ends a term even without a space before it: dark"deep bass" gives the word
        // "dark" and the phrase "deep bass".
        while (end < size && !text.at(end).isSpace() && text.at(end) != u'"')
            ++end;
        query.read(QStringView(text).mid(at, end - at));
        at = end;
    }
    query.m_words.removeDuplicates();
    return query;
}

// A filter whose value can't be read falls through to the end and becomes a word, so "bpm:fast" is
// searched for in the prompt rather than dropped.
void SoundQuery::read(QStringView term) {
    if (term.compare(u"loop", Qt::CaseInsensitive) == 0) {
        m_loopOnly = true;
        return;
    }
    if (startsWithTerm(term, u"bpm:")) {
        if (const auto range = readRange(term.mid(4))) {
            m_tempos.append(*range);
            return;
        }
    } else if (startsWithTerm(term, u"measured:")) {
        if (const auto range = readRange(term.mid(9))) {
            m_measured.append(*range);
            return;
        }
    } else if (startsWithTerm(term, u"key:")) {
        if (const auto key = MusicalKey::fromName(term.mid(4))) {
            m_keys.insert(*key);
            return;
        }
    } else if (startsWithTerm(term, u"key~")) {
        if (const auto key = MusicalKey::fromName(term.mid(4))) {
            for (const MusicalKey compatible : key->compatibleKeys())
                m_keys.insert(compatible);
            return;
        }
    } else if (startsWithTerm(term, u"stem:")) {
        if (const auto stem = readStem(term.mid(5))) {
            m_stems.insert(*stem);
            return;
        }
    }
    const QString word = fold(term);
    if (!word.isEmpty())
        m_words.append(word);
}

bool SoundQuery::isEmpty() const {
    return m_words.isEmpty() && m_tempos.isEmpty() && m_measured.isEmpty() && m_keys.isEmpty() &&
           m_stems.isEmpty() && !m_loopOnly;
}

bool SoundQuery::matches(const AudioFile& record) const {
    // A missing bar count is treated like zero.
    if (m_loopOnly && record.loopBars.value_or(0) <= 0)
        return false;
    if (!m_stems.isEmpty()) {
        const auto stem = stemOf(record);
        if (!stem || !m_stems.contains(*stem))
            return false;
    }
    if (!m_tempos.isEmpty()) {
        // "bpm:" is tested against the record's extracted tempo and "measured:" against its
        // detected one. A record without the value asked for fails.
        const auto bpm = record.extractedBPM();
        if (!bpm || std::none_of(m_tempos.cbegin(), m_tempos.cend(), [&](const TempoRange& range) {
                return range.contains(static_cast<double>(*bpm));
            }))
            return false;
    }
    if (!m_measured.isEmpty()) {
        const auto bpm = record.detectedBpm;
        if (!bpm || std::none_of(m_measured.cbegin(), m_measured.cend(),
                                 [&](const TempoRange& range) { return range.contains(*bpm); }))
            return false;
    }
    if (!m_keys.isEmpty()) {
        const auto name = record.extractedKey();
        const auto key = name ? MusicalKey::fromRawValue(*name) : std::nullopt;
        if (!key || !m_keys.contains(*key))
            return false;
    }
    if (m_words.isEmpty())
        return true;
    // A folded prompt kept with the record saves folding it again for every query. Only a record
    // with a prompt but no folded form is folded here.
    if (!record.foldedPrompt.isNull() || record.prompt.isEmpty())
        return containsAll(record.foldedPrompt, m_words);
    return containsAll(fold(record.prompt), m_words);
}

// Whether each record this query matches is sure to match `wider` too. "drum" narrows "dr", and
// "bpm:120" narrows "bpm:110-130". False only means it can't be told from the terms: "loop" does
// not narrow "loo", as one is a filter and the other a word.
bool SoundQuery::narrows(const SoundQuery& wider) const {
    if (wider.m_loopOnly && !m_loopOnly)
        return false;
    // A text holding a word holds every word within it.
    const bool wordsWithin =
        std::all_of(wider.m_words.cbegin(), wider.m_words.cend(), [this](const QString& word) {
            return std::any_of(m_words.cbegin(), m_words.cend(),
                               [&word](const QString& mine) { return mine.contains(word); });
        });
    return wordsWithin && rangesWithin(m_tempos, wider.m_tempos) &&
           rangesWithin(m_measured, wider.m_measured) && setWithin(m_keys, wider.m_keys) &&
           setWithin(m_stems, wider.m_stems);
}

// The file name is asked first: the piece between its first two underscores must equal a part's
// raw value exactly. Otherwise a prompt ending in " - " and the part's label decides.
std::optional<StemType> SoundQuery::stemOf(const AudioFile& record) {
    const QStringView name(record.fileName);
    const qsizetype first = name.indexOf(u'_');
    const qsizetype second = first < 0 ? -1 : name.indexOf(u'_', first + 1);
    if (second > first) {
        const QStringView part = name.mid(first + 1, second - first - 1);
        for (const StemType stem : StemType::allCases()) {
            if (part == stem.rawValue())
                return stem;
        }
    }
    for (const StemType stem : StemType::allCases()) {
        if (record.prompt.endsWith(QStringLiteral(" - ") + stem.label()))
            return stem;
    }
    return std::nullopt;
}

QString SoundQuery::withStem(const QString& text, StemType stem, bool on) {
    // Every `stem:` term naming this part goes, wherever it stands.
    QString result;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QStringView term = QStringView(text).mid(at, end - at);
        // An unreadable value yields no part and so never equals `stem`; such a term stays in the
        // text.
        const bool names = startsWithTerm(term, u"stem:") && readStem(term.mid(5)) == stem;
        if (!names)
            result += term;
        while (end < text.size() && text.at(end).isSpace())
            ++end;
        // The white space after a removed term goes with it, and that after a kept one shrinks to
        // a single space, so no gap is left behind.
        if (!names && end > at + term.size())
            result += u' ';
        at = end;
    }
    result = result.trimmed();
    // Added after the removal above, so switching on a part already named leaves one term for it,
    // at the end.
    if (on)
        result += (result.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("stem:") +
                  stem.rawValue();
    return result;
}

} // namespace quorvel
