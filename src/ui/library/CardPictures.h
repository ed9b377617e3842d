#pragma once

#include "ui/library/AudioCardPainter.h"

#include <QCache>
#include <QImage>
#include <QUuid>

namespace quorvel {

// Finished pictures of resting cards, so that a card scrolled through a screenful is drawn
// once and then copied: its text laid out, its tags, waveform, shadow and buttons painted
// once per record, size, device pixel ratio and look (hovered part, focus, length, peaks, the
// project setting, the day the creation tag is read against). Whatever changes the look
// changes the key, so a card never shows an old picture: a relisted record has a new id, a
// length or peaks that arrive, a resize or a move to another screen make new keys, and
// `clear` drops everything (the view's palette, style or font changed). A card that animates
// or plays (the placeholder of a run, a card with its progress bar) is painted directly.
// Pictures are laid on whole device pixels (their fraction of a pixel is part of the key),
// so a copied card matches a painted one. The pictures take at most `budgetBytes`, the ones
// used last kept.
class CardPictures {
public:
    static constexpr qsizetype defaultBudgetBytes = 24 * 1024 * 1024;

    explicit CardPictures(qsizetype budgetBytes = defaultBudgetBytes);

    // Paints the card of `record` in `state` filling `card`, as AudioCardPainter::paint does.
    void paint(QPainter& painter, const QRectF& card, const AudioFile& record,
               const CardState& state);
    // Whether a card in `state` is drawn from a picture.
    static bool keepsPicture(const CardState& state);
    void clear() { m_pictures.clear(); }
    // Pictures made since the cache was built, and held now.
    int madeCount() const { return m_made; }
    int heldCount() const { return int(m_pictures.count()); }

    struct Key {
        QUuid id;
        int width = 0; // card size and place in 1/64 device pixels
        int height = 0;
        int phaseX = 0;
        int phaseY = 0;
        int ratio = 0; // device pixel ratio in 1/64
        CardPart hoveredPart = CardPart::none;
        bool hovered = false;
        bool focused = false;
        bool hasTake = false;
        double duration = 0;
        const void* peaks = nullptr;
        qsizetype peakCount = 0;
        ProjectSetting project;
        qint64 day = 0;
        bool operator==(const Key&) const = default;
    };

private:
    QCache<Key, QImage> m_pictures;
    int m_made = 0;
};

size_t qHash(const CardPictures::Key& key, size_t seed) noexcept;

} // namespace quorvel
