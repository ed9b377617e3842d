#include "ui/library/CardPictures.h"

#include "core/WaveformPeaks.h"

#include <QDate>
#include <QPaintDevice>
#include <QTransform>
#include <cmath>

namespace quorvel {

namespace {

constexpr qreal steps = 64; // fractions of a device pixel told apart

int inSteps(qreal value) {
    return static_cast<int>(std::lround(value * steps));
}

} // namespace

size_t qHash(const CardPictures::Key& key, size_t seed) noexcept {
    seed = qHashMulti(seed, key.id, key.width, key.height, key.phaseX, key.phaseY, key.ratio,
                      static_cast<int>(key.hoveredPart), key.hovered, key.focused, key.hasTake);
    seed = qHashMulti(seed, key.duration, quintptr(key.peaks), key.peakCount, key.project.on,
                      key.project.bpm, key.day);
    return key.project.key ? qHash(*key.project.key, seed) : seed;
}

CardPictures::CardPictures(qsizetype budgetBytes)
    : m_pictures(budgetBytes / 1024) {
}

bool CardPictures::keepsPicture(const CardState& state) {
    // A card whose audio is still in the store shows its download as it goes: painted as it is.
    return !state.isProcessing && !AudioCardPainter::showsProgress(state) &&
           state.remoteStatus.isEmpty();
}

void CardPictures::paint(QPainter& painter, const QRectF& card, const AudioFile& record,
                         const CardState& state) {
    // Copied only where the painter maps points to device pixels by one scale and a move (as
    // every view's painter does); anything else is painted as it is asked. The scale is the
    // pixel ratio of the picture (a widget rendered into an image of another ratio has it
    // there, not in its own device).
    const QTransform toDevice = painter.deviceTransform();
    const qreal ratio = toDevice.m11();
    if (!keepsPicture(state) || toDevice.type() > QTransform::TxScale || ratio <= 0 ||
        std::abs(toDevice.m22() - ratio) > 1e-9) {
        AudioCardPainter::paint(painter, card, record, state);
        return;
    }
    const QMarginsF reach(AudioCardPainter::shadowReach());
    const QRectF area = card.marginsAdded(reach);
    const QPointF origin = toDevice.map(area.topLeft());
    const QPoint whole(static_cast<int>(std::floor(origin.x())),
                       static_cast<int>(std::floor(origin.y())));
    const QPointF phase = origin - QPointF(whole);

    Key key;
    key.id = record.id;
    key.width = inSteps(card.width() * ratio);
    key.height = inSteps(card.height() * ratio);
    key.phaseX = inSteps(phase.x());
    key.phaseY = inSteps(phase.y());
    key.ratio = inSteps(ratio);
    key.hovered = state.isHovered;
    key.hoveredPart = state.hoveredPart;
    key.focused = state.isFocused;
    key.hasTake = state.hasTake;
    key.duration = state.duration;
    key.peaks = state.peaks != nullptr ? state.peaks->levels.data() : nullptr;
    key.peakCount = state.peaks != nullptr ? qsizetype(state.peaks->levels.size()) : 0;
    key.project = state.project;
    key.day = QDate::currentDate().toJulianDay();

    const QImage* picture = m_pictures.object(key);
    if (picture == nullptr) {
        const QSize pixels(static_cast<int>(std::ceil(phase.x() + area.width() * ratio)),
                           static_cast<int>(std::ceil(phase.y() + area.height() * ratio)));
        auto image = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(ratio);
        image->fill(Qt::transparent);
        {
            QPainter inside(image.get());
            // The card stands at the same fraction of a pixel as it does on the view.
            inside.translate(phase / ratio - area.topLeft());
            AudioCardPainter::paint(inside, card, record, state);
        }
        // Copied pixel for pixel: the picture is laid in device pixels.
        image->setDevicePixelRatio(1);
        const auto cost = std::max<qsizetype>(1, image->sizeInBytes() / 1024);
        picture = image.get();
        if (!m_pictures.insert(key, image.release(), cost))
            picture = nullptr; // larger than the whole budget
        ++m_made;
        if (picture == nullptr) {
            AudioCardPainter::paint(painter, card, record, state);
            return;
        }
    }
    painter.save();
    // In device pixels from here: the painter's own world transform, then one that undoes the
    // device's scale and move, so the picture lands on whole pixels without resampling.
    const QTransform deviceOnly = painter.worldTransform().inverted() * toDevice;
    painter.setWorldTransform(deviceOnly.inverted());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(whole, *picture);
    painter.restore();
}

} // namespace quorvel
