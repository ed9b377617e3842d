#include "ui/library/AudioExport.h"

#include "platform/Diagnostics.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace quorvel {

QFileDialog* AudioExport::saveAudioFile(const AudioFile& record, QWidget* parent) {
    auto* panel = new QFileDialog(parent, QStringLiteral("Save Audio File"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral(
        "Audio (*.wav *.wave *.aif *.aiff *.aifc *.flac *.mp3 *.ogg *.oga *.opus *.m4a *.caf)"));
    panel->setOption(QFileDialog::ReadOnly, false); // folders can be made in it
    panel->selectFile(record.fileName);
    const QUrl source = record.url;
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [source](const QString& chosen) {
        if (!chosen.isEmpty())
            copy(source, chosen);
    });
    panel->open();
    return panel;
}

bool AudioExport::copy(const QUrl& source, const QString& destination) {
    const QString path = source.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        platform::diagnostic(QStringLiteral("❌ Source file does not exist: ") + path);
        return false;
    }
    QFile file(path);
    // QFile::copy refuses a destination that already exists, leaving it unchanged.
    if (!file.copy(destination)) {
        const QString reason = QFileInfo::exists(destination)
                                   ? QStringLiteral("A file named \"%1\" already exists.")
                                         .arg(QFileInfo(destination).fileName())
                                   : file.errorString();
        platform::diagnostic(QStringLiteral("❌ Error saving file: ") + reason);
        return false;
    }
    platform::diagnostic(QStringLiteral("✅ File saved to: ") + destination);
    return true;
}

} // namespace quorvel
