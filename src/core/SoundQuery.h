#pragma once

#include "core/AudioFile.h"
#include "core/MusicalKey.h"
#include "core/StemType.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace quorvel {

// What the library's search field asks for, read from its text:
//
//   deep house      words: each must occur in the sound's prompt (case and accents ignored)
//   "deep house"    a phrase: the words in this order
//   bpm:120         the stored tempo, or a range bpm:120-130 (whole numbers, both ends in)
//   measured:124-128  the tempo measured on the generated sound (sounds without one never match)
//   key:Am          that key; key~Am the keys that mix with it (MusicalKey::compatibleKeys)
//   stem:drums      that part (vocals, drums, bass, other)
//   loop            loop-ready sounds only
//
// Terms of one kind widen each other (key:Am key:C lists both keys); different kinds and
// words narrow. Anything the reader does not understand ("bpm:fast", "key:H") is taken as a
// plain word, never as an error. Parsing and matching touch nothing but the record's fields.
class SoundQuery {
public:
    struct TempoRange {
        qint64 low = 0;
        qint64 high = 0;
        // Whether `bpm`, rounded to a whole number, lies in the range.
        bool contains(double bpm) const;
        bool operator==(const TempoRange&) const = default;
    };

    static SoundQuery parse(const QString& text);

    // Whether the query asks for nothing, so every sound matches.
    bool isEmpty() const;
    bool matches(const AudioFile& record) const;
    // Whether every sound this query matches is matched by `wider` too, as when a term is
    // typed further ("hou" to "house") or added: the search then looks only among the sounds
    // `wider` found. Told from the terms alone, so it may say no where it holds, never yes
    // where it does not.
    bool narrows(const SoundQuery& wider) const;

    // The words and phrases, folded (see `fold`); a phrase is one entry with its spaces.
    const QStringList& words() const { return m_words; }
    const QList<TempoRange>& tempos() const { return m_tempos; }
    const QList<TempoRange>& measuredTempos() const { return m_measured; }
    const QSet<MusicalKey>& keys() const { return m_keys; }
    const QSet<StemType>& stems() const { return m_stems; }
    bool loopOnly() const { return m_loopOnly; }

    // `text` as it is compared: accents removed (compatibility decomposition without the
    // combining marks), case folded, runs of white space as one space.
    static QString fold(QStringView text);
    // The part a stored sound holds: the stem type in its file name
    // ("<text>_<stem>_<date>_<time>.wav"), else the part named at the end of its prompt
    // (" - Drums"); no value for the placeholder of a run.
    static std::optional<StemType> stemOf(const AudioFile& record);

    // The search text with its `stem:` term for `stem` added or (every one) removed, for the
    // part chips beside the field: the text stays the one place the filter is kept.
    static QString withStem(const QString& text, StemType stem, bool on);

private:
    void read(QStringView term);

    QStringList m_words;
    QList<TempoRange> m_tempos;
    QList<TempoRange> m_measured;
    QSet<MusicalKey> m_keys;
    QSet<StemType> m_stems;
    bool m_loopOnly = false;
};

} // namespace quorvel
