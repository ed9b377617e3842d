/*
 * Turns the values of a run's card into the text shown at a given moment. The caller passes the
 * time in, so the card is only read and the same card and time give the same text.
 */
#include "core/RunCard.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace quorvel {

QString RunCard::variationText() const {
    if (variations <= 1 || variation <= 0)
        return {};
    return QStringLiteral("%1 of %2").arg(variation).arg(variations);
}

qint64 RunCard::elapsedSeconds(const QDateTime& now) const {
    if (!startedAt.isValid())
        return 0;
    return std::max<qint64>(0, startedAt.secsTo(now));
}

std::optional<qint64> RunCard::secondsLeftAt(const QDateTime& now) const {
    if (!secondsLeft)
        return std::nullopt;
    // An estimate with no time of its own is not counted down.
    const double since = estimatedAt.isValid() ? estimatedAt.msecsTo(now) / 1000.0 : 0.0;
    // Rounded up: 20 s estimated 0.3 s ago still shows 20.
    return static_cast<qint64>(std::ceil(std::max(0.0, *secondsLeft - since)));
}

std::optional<qint64> RunCard::heldSecondsAt(const QDateTime& now) const {
    if (!heldUntil.isValid())
        return std::nullopt;
    const qint64 ms = now.msecsTo(heldUntil);
    if (ms <= 0)
        return std::nullopt;
    // Rounded up, so the last millisecond still shows 1 s and never 0.
    return (ms + 999) / 1000;
}

QString RunCard::clock(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    // Minutes do not roll over into hours: 3675 s gives "61:15".
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

QString RunCard::statusText(const QDateTime& now) const {
    if (hasEnded())
        return error;
    QStringList parts;
    if (const QString place = variationText(); !place.isEmpty())
        parts.append(place);
    // A hold replaces the stage and both times, but the variation stays in front of it.
    if (const auto held = heldSecondsAt(now)) {
        parts.append(QStringLiteral("The service asks us to wait \u2014 %1 s").arg(*held));
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    if (hasPreview())
        parts.append(QStringLiteral("Full mix \u2014 parts coming"));
    parts.append(stage.isEmpty() ? QStringLiteral("Creating") : stage);
    if (startedAt.isValid())
        parts.append(clock(elapsedSeconds(now)));
    if (const auto left = secondsLeftAt(now); left)
        parts.append(QStringLiteral("about %1 left").arg(clock(*left)));
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace quorvel
