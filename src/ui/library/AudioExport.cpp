#include "ui/library/AudioExport.h"

#include "core/ProjectFit.h"
#include "core/ProjectRenderCache.h"
#include "platform/BackgroundTasks.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"
#include "ui/kit/Typography.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <variant>

namespace quorvel {

namespace {

// Renders `record` at `project` on a worker, then copies the rendering to `destination`.
void saveRendered(const AudioFile& record, const ProjectSetting& project, QWidget* receiver,
                  const QString& destination, bool replace,
                  const AudioExport::ResultHandler& onResult) {
    using Rendered = std::variant<QString, platform::FileError>;
    platform::BackgroundTasks::run(
        receiver,
        [record, project](std::stop_token) -> Rendered {
            try {
                return ProjectRenderCache::fileFor(record, project);
            } catch (const platform::FileError& failure) {
                return failure;
            }
        },
        [destination, replace, onResult](const Rendered& rendered) {
            AudioExport::Result result;
            if (const auto* path = std::get_if<QString>(&rendered)) {
                result = SoundCopy::copy(QUrl::fromLocalFile(*path), destination, replace);
            } else {
                const QString reason = std::get<platform::FileError>(rendered).description();
                platform::diagnostic(QStringLiteral("❌ Error saving file: ") + reason);
                result = {false, destination, reason};
            }
            if (result.saved)
                SoundCopy::rememberFolder(destination);
            if (onResult)
                onResult(result);
        });
}

} // namespace

QFileDialog* AudioExport::saveAudioFile(const AudioFile& record, QWidget* parent,
                                        ResultHandler onResult, const ProjectSetting& project) {
    const ProjectFit fit = ProjectFit::of(record, project);
    if (fit.changesAnything() && parent != nullptr) {
        QPointer<QWidget> receiver(parent);
        return openSavePanel(
            fit.fileName(record.fileName), parent,
            [record, project, receiver, onResult](const QString& destination, bool replace) {
                if (receiver)
                    saveRendered(record, project, receiver, destination, replace, onResult);
            });
    }
    const QUrl source = record.url;
    const QString stored = QFileInfo(source.toLocalFile()).suffix().toLower();
    return openSavePanel(
        record.fileName, parent,
        [source, onResult](const QString& destination, bool replace) {
            const Result result = SoundCopy::copy(source, destination, replace);
            if (result.saved)
                SoundCopy::rememberFolder(destination);
            if (onResult)
                onResult(result);
        },
        stored.isEmpty() ? QStringLiteral("wav") : stored);
}

QString AudioExport::nameFilter(const QString& extension) {
    return QStringLiteral("%1 audio (*.%2)").arg(extension.toUpper(), extension);
}

QFileDialog* AudioExport::openSavePanel(const QString& suggestedName, QWidget* parent,
                                        ChosenHandler chosen, const QString& extension) {
    auto* panel = new QFileDialog(parent, QStringLiteral("Save Audio File"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // In the window's face, not the platform's default one.
    panel->setFont(openRunde(12, QFont::Normal));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // Only the format that is written: a panel naming others would write them as this one.
    panel->setNameFilter(nameFilter(extension));
    panel->setOption(QFileDialog::ReadOnly, false); // folders can be made in it
    // The panel adds the extension before it asks about replacing, so that what it asks
    // about is the file that is written.
    panel->setDefaultSuffix(extension);
    panel->setDirectory(SoundCopy::startFolder());
    panel->selectFile(suggestedName);
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [chosen = std::move(chosen), extension](const QString& name) {
                         if (name.isEmpty())
                             return;
                         const QString destination = SoundCopy::withExtension(name, extension);
                         // The panel asked before a file there was replaced; a name that
                         // only got its extension here was never asked about.
                         chosen(destination, destination == name);
                     });
    panel->open();
    return panel;
}

} // namespace quorvel
