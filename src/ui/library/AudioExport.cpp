#include "ui/library/AudioExport.h"

#include "ui/kit/Typography.h"

#include <QFileDialog>
#include <QFileInfo>

namespace quorvel {

QFileDialog* AudioExport::saveAudioFile(const AudioFile& record, QWidget* parent,
                                        ResultHandler onResult) {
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
