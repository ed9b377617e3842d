/*
 * Turns a sound's record, or a run's state, into the short strings its card shows. The functions
 * share no state and can be called in any order. A value the record lacks becomes a placeholder or
 * an empty string, so the caller needs no check of its own first.
 */
#include "ui/library/CardText.h"

#include "core/AudioFileListModel.h"
#include "core/StemType.h"
#include "ui/library/AudioCardPainter.h"

#include <QFontMetricsF>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace quorvel {

QString CardText::elidedTitle(const AudioFile& record, const QFontMetricsF& metrics, qreal width) {
    const QString title = AudioFileListModel::title(record);
    width = std::max<qreal>(0, width);
    if (metrics.horizontalAdvance(title) <= width)
        return title;
    // For "dub chords - Bass" the part is " - Bass": its width is set aside first and the head is
    // elided in what remains. A title that is nothing but the part is skipped, as it has no
    // description to shorten.
    for (const StemType stem : StemType::allCases()) {
        const QString part = QStringLiteral(" - ") + stem.label();
        if (title.size() <= part.size() || !title.endsWith(part))
            continue;
        const QString head =
            metrics.elidedText(title.chopped(part.size()), Qt::ElideRight,
                               std::max<qreal>(0, width - metrics.horizontalAdvance(part)));
        // Where not even the ellipsis fits before it, the part alone.
        return head.isEmpty() ? stem.label() : head + part;
    }
    return metrics.elidedText(title, Qt::ElideRight, width);
}

QString CardText::tempoTagText(const AudioFile& record) {
    const auto bpm = record.extractedBPM();
    if (!bpm)
        return QStringLiteral("— BPM");
    QString text = QString::number(*bpm) + QStringLiteral(" BPM");
    // With 128 asked the limit is 0.64: a measured 128.5 adds nothing, while 131.8 is written
    // beside it.
    const auto measured = record.detectedBpm;
    // 0.5% of the asked tempo or more (a hair less, so that exactly 0.5% counts whatever
    // the rounding of the two numbers).
    if (measured && *bpm > 0 && std::abs(*measured - double(*bpm)) >= 0.005 * double(*bpm) - 1e-9)
        text += QStringLiteral(" · ") + QString::number(*measured, 'f', 1) +
                QStringLiteral(" measured");
    return text;
}

QString CardText::loopTagText(const AudioFile& record) {
    if (!record.loopBars || *record.loopBars <= 0)
        return {};
    return *record.loopBars == 1 ? QStringLiteral("Loop · 1 bar")
                                 : QStringLiteral("Loop · %1 bars").arg(*record.loopBars);
}

QString CardText::stageText(const CardState& state) {
    return state.stage.isEmpty() ? QStringLiteral("Creating") : state.stage;
}

QString CardText::createdText(const QDateTime& created, const QDateTime& now) {
    const QLocale english(QLocale::English);
    // Both times are compared in local time, so the day turns at local midnight; a sound of 31
    // December shows its year from 1 January on.
    const QDateTime local = created.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return english.toString(local, QStringLiteral("HH:mm"));
    if (local.date().year() == today.year())
        return english.toString(local, QStringLiteral("d MMM HH:mm"));
    return english.toString(local, QStringLiteral("d MMM yyyy HH:mm"));
}

} // namespace quorvel
