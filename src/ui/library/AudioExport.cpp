#include "ui/library/AudioExport.h"

#include <QFileDialog>

namespace quorvel {

QFileDialog* AudioExport::saveAudioFile(const AudioFile& record, QWidget* parent,
                                        ResultHandler onResult) {
    const QUrl source = record.url;
    return openSavePanel(record.fileName, parent,
                         [source, onResult](const QString& destination, bool replace) {
                             const Result result = SoundCopy::copy(source, destination, replace);
                             if (result.saved)
                                 SoundCopy::rememberFolder(destination);
                             if (onResult)
                                 onResult(result);
                         });
}

QFileDialog* AudioExport::openSavePanel(const QString& suggestedName, QWidget* parent,
                                        ChosenHandler chosen) {
    auto* panel = new QFileDialog(parent, QStringLiteral("Save Audio File"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral(
        "Audio (*.wav *.wave *.aif *.aiff *.aifc *.flac *.mp3 *.ogg *.oga *.opus *.m4a *.caf)"));
    panel->setOption(QFileDialog::ReadOnly, false); // folders can be made in it
    // The panel adds the extension before it asks about replacing, so that what it asks
    // about is the file that is written.
    panel->setDefaultSuffix(QStringLiteral("wav"));
    panel->setDirectory(SoundCopy::startFolder());
    panel->selectFile(suggestedName);
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [chosen = std::move(chosen)](const QString& name) {
                         if (name.isEmpty())
                             return;
                         const QString destination = SoundCopy::withExtension(name);
                         // The panel asked before a file there was replaced; a name that
                         // only got its extension here was never asked about.
                         chosen(destination, destination == name);
                     });
    panel->open();
    return panel;
}

} // namespace quorvel
