#include "core/RunResumer.h"

#include "platform/DownloadFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel {

namespace {

constexpr qint64 unknownFileAgeSeconds = 60;

} // namespace

RunResumer::RunResumer(GenerationRun::Services services)
    : m_services(std::move(services)) {
}

int RunResumer::sweep(const QStringList& deadRunIds) const {
    int removed = platform::sweepDownloads();
    const RunJournal::Known known =
        m_services.journal ? m_services.journal->known() : RunJournal::Known{};
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-unknownFileAgeSeconds);
    const QDir folder(m_services.library.folder());
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        bool leftover = false;
        if (const auto run = SoundLibrary::runOfTemporaryName(name)) {
            leftover = deadRunIds.contains(*run) ||
                       (!known.runIds.contains(*run) && entry.lastModified() < settled);
        } else if (name.endsWith(QStringLiteral("_temp.wav"))) {
            leftover =
                !known.temporaryCopies.contains(entry.filePath()) && entry.lastModified() < settled;
        }
        if (leftover && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

QList<RunResumer::Outcome>
RunResumer::resumeDeadRuns(const std::stop_token& stop,
                           const GenerationRun::Announcements& announce) const {
    QList<Outcome> outcomes;
    if (!m_services.journal) {
        sweep();
        return outcomes;
    }
    auto dead = m_services.journal->claimDeadRuns();
    QStringList deadIds;
    for (const auto& handle : dead)
        deadIds.append(handle->entry().runId);
    sweep(deadIds);
    for (auto& handle : dead) {
        Outcome outcome;
        outcome.runId = handle->entry().runId;
        outcome.prompt = handle->entry().request.prompt;
        outcome.userEmail = handle->entry().request.userEmail;
        if (stop.stop_requested())
            break; // the entries not reached stay for a later resume
        outcome.result = GenerationRun::resume(m_services, std::move(handle), announce, stop);
        outcomes.append(outcome);
    }
    return outcomes;
}

} // namespace quorvel
