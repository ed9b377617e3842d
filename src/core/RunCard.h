#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>

namespace quorvel {

// What the card of a run says besides its prompt: where the run stands, since when, how long
// it may still take, which variation of a request it is, the generated sound it can play
// before its stems are stored, a hold the service asked for, and how it failed. A value kept
// by the library beside the run's placeholder; the cards draw from it.
struct RunCard {
    // "Waiting", "Generating", "Separating", "Measuring tempo", "Looping", "Storing"; empty
    // until the run has named one.
    QString stage;
    // When the run was asked for (Create): the card counts the time since.
    QDateTime startedAt;
    // The estimate of the time left, in seconds, as it stood at `estimatedAt`; none before
    // this user's first run has finished.
    std::optional<double> secondsLeft;
    QDateTime estimatedAt;
    // "1 of 4": the run's place among the variations asked for together (0 of 0: a single run).
    int variation = 0;
    int variations = 0;
    // The generated sound, playable while the separation runs ("Full mix — parts coming").
    QUrl preview;
    // The service asked the queue to wait until then (a 429).
    QDateTime heldUntil;
    // The run ended with this error; its card stays until dismissed.
    QString error;

    bool hasEnded() const { return !error.isEmpty(); }
    bool isWaiting() const { return stage == waitingStage(); }
    bool hasPreview() const { return !preview.isEmpty() && !hasEnded(); }
    static QString waitingStage() { return QStringLiteral("Waiting"); }

    // "1 of 4", empty for a single run.
    QString variationText() const;
    // Whole seconds since the run started, at `now`.
    qint64 elapsedSeconds(const QDateTime& now) const;
    // The time left at `now`, counted down from the last estimate (never below zero).
    std::optional<qint64> secondsLeftAt(const QDateTime& now) const;
    // The seconds of the service's hold still to run at `now`; none when there is none.
    std::optional<qint64> heldSecondsAt(const QDateTime& now) const;
    // What the card says under its title at `now`: the error; else the hold ("The service
    // asks us to wait — 30 s"); else the variation, the stage (after "Full mix — parts
    // coming" while the preview can be played), the time since it started and the time left
    // ("2 of 4 · Separating · 0:41 · about 0:20 left").
    QString statusText(const QDateTime& now) const;
    // m:ss of whole seconds.
    static QString clock(qint64 seconds);

    bool operator==(const RunCard&) const = default;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::RunCard)
