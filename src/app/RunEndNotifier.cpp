/*
 * Listens for finished runs and turns each outcome into at most one desktop notification.
 */
#include "app/RunEndNotifier.h"

#include <QApplication>

namespace quorvel {

RunEndNotifier::RunEndNotifier(GenerationRuns& runs, DesktopNotifier notifier, QObject* parent)
    : QObject(parent)
    , m_notifier(std::move(notifier)) {
    connect(&runs, &GenerationRuns::finished, this,
            [this](const QUuid&, const GenerationRuns::Outcome& outcome) { runFinished(outcome); });
}

void RunEndNotifier::runFinished(const GenerationRuns::Outcome& outcome) {
    // A cancelled run is skipped only when it cannot be resumed; a cancelled but resumable one
    // goes on to the texts below.
    if (QApplication::activeWindow() != nullptr || (outcome.cancelled && !outcome.resumable))
        return;
    const QString prompt = QStringLiteral("\u201C%1\u201D").arg(outcome.prompt);
    // An error decides the message before the stored stems are looked at.
    if (outcome.error) {
        QString why = *outcome.error;
        // Drops one leading "Error: " (7 characters), so "Error: no network" reads "no network";
        // other texts lose 0 characters.
        why.remove(0, why.startsWith(QStringLiteral("Error: ")) ? 7 : 0);
        m_notifier.notify(QStringLiteral("Your sound could not be made"),
                          prompt + QStringLiteral(": ") + why);
        return;
    }
    // Only exactly 1 takes the singular; an empty list reads "0 stems".
    const qsizetype stems = outcome.stored.size();
    m_notifier.notify(
        QStringLiteral("Your sound is ready"),
        prompt + (stems == 1 ? QStringLiteral(": 1 stem stored in your library")
                             : QStringLiteral(": %1 stems stored in your library").arg(stems)));
}

} // namespace quorvel
