/*
 * Turns one sound file into a copy at the project's tempo and, when asked, its key. The command
 * line is checked first, then a record of the sound is built from its sidecar and the --from
 * options. That record and the project setting give the fit, which names the output and tells
 * whether the tempo is known, and both go to the renderer. Messages go to standard error and the
 * written path to standard output, so a script can read the path alone.
 */
#include "RenderCommand.h"

#include "Commands.h"
#include "TableText.h"
#include "core/ProjectFit.h"
#include "core/ProjectRender.h"
#include "core/SoundSidecar.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cmath>

namespace quorvel::cli {

namespace {

// The whole line is escaped, so a line break inside a path or a typed value shows as \n and the
// message stays on one line.
void printError(const QString& line) {
    QTextStream(stderr) << terminalText(line) << Qt::endl;
}

// The record of the sound at `path`: what its sidecar says when it has one, with the tempo
// and key that --from-bpm and --from-key give in place of the sidecar's.
std::optional<AudioFile> renderedRecord(const ParsedCommand& command, const QString& path) {
    // Without a sidecar the record keeps its defaults, so the tempo and key can then come only
    // from the --from options.
    AudioFile record;
    if (const auto sidecar = SoundSidecar::read(SoundSidecar::pathFor(path)))
        record = AudioFile::fromSidecar(*sidecar, path, QFileInfo(path).birthTime());
    // Set on both paths: a sound without a sidecar has no other source for them, and render()
    // builds its messages and the output name from fileName.
    record.url = QUrl::fromLocalFile(path);
    record.fileName = QFileInfo(path).fileName();
    if (const auto text = command.value(QStringLiteral("from-bpm"))) {
        bool ok = false;
        const double bpm = text->toDouble(&ok);
        if (!ok || !(bpm > 0) || bpm > 1000) {
            printError(QStringLiteral("Bad --from-bpm %1; accepted: a number above 0").arg(*text));
            return std::nullopt;
        }
        // The rounded and the exact tempo are both kept: 123.6 gives bpm 124 and detectedBpm
        // 123.6. The loop length came with the tempo being replaced, so it is dropped.
        record.bpm = std::llround(bpm);
        record.detectedBpm = bpm;
        record.loopBars.reset();
    }
    if (const auto text = command.value(QStringLiteral("from-key"))) {
        const auto key = MusicalKey::fromName(*text);
        if (!key) {
            printError(
                QStringLiteral("Bad --from-key %1; accepted: a key such as Am, F#, Bb").arg(*text));
            return std::nullopt;
        }
        // What is stored is the parsed key's own spelling, not the text as it was typed.
        record.key = key->rawValue();
    }
    return record;
}

} // namespace

// The fields are filled by position, so their order must follow CommandSpec. The last one makes -o
// another spelling of --output, which is the name render() looks up.
CommandSpec renderCommandSpec() {
    return {
        QStringLiteral("render"),
        QStringLiteral("PATH --bpm N [--key K] -o OUT [--from-bpm N] [--from-key K]"),
        QStringLiteral("Write a sound stretched to a tempo and shifted to a key"),
        {QStringLiteral("PATH")},
        {QStringLiteral("bpm"), QStringLiteral("key"), QStringLiteral("output"),
         QStringLiteral("from-bpm"), QStringLiteral("from-key")},
        {},
        QStringLiteral("  --bpm N           the project's tempo, a whole number from 60 to 200\n"
                       "  --key K           the project's key (Am, F#, Bb...); the sound moves by\n"
                       "                    at most 6 semitones to the nearest key that mixes\n"
                       "  -o, --output OUT  the file to write, or a folder to write it into as\n"
                       "                    NAME_124bpm_Am.wav\n"
                       "  --from-bpm N      the sound's own tempo (default: its sidecar's, the\n"
                       "                    measured one first)\n"
                       "  --from-key K      the sound's own key (default: its sidecar's)\n\n"
                       "The pitch is kept while the tempo changes; vocal stems keep their\n"
                       "formants. The file's acid chunk says the new tempo and key."),
        {},
        {{QStringLiteral("o"), QStringLiteral("output")}}};
}

// Expects at least one positional, which is read without a check. Bad options return usageError; a
// missing file or a failed render returns failure.
int render(const ParsedCommand& command) {
    const QString path = QFileInfo(command.positionals[0]).absoluteFilePath();
    const auto output = command.value(QStringLiteral("output"));
    const auto bpmText = command.value(QStringLiteral("bpm"));
    if (!output || output->isEmpty() || !bpmText) {
        printError(QStringLiteral("render needs --bpm N and -o OUT; usage: quorvel-cli render PATH "
                                  "--bpm N [--key K] -o OUT"));
        return usageError;
    }
    ProjectSetting project{true, 0, std::nullopt};
    bool ok = false;
    // toInt takes whole numbers only, so "124.5" is refused here rather than rounded.
    project.bpm = bpmText->toInt(&ok);
    if (!ok || project.bpm < ProjectSetting::minimumBpm ||
        project.bpm > ProjectSetting::maximumBpm) {
        printError(
            QStringLiteral("Bad --bpm %1; accepted: a whole number from 60 to 200").arg(*bpmText));
        return usageError;
    }
    if (const auto text = command.value(QStringLiteral("key"))) {
        project.key = MusicalKey::fromName(*text);
        if (!project.key) {
            printError(
                QStringLiteral("Bad --key %1; accepted: a key such as Am, F#, Bb").arg(*text));
            return usageError;
        }
    }
    // A folder is refused as well, since isFile() is false for it.
    if (!QFileInfo(path).isFile()) {
        printError(QStringLiteral("No such file: ") + path);
        return failure;
    }
    const auto record = renderedRecord(command, path);
    if (!record)
        return usageError;
    // A sound of unknown tempo is not an error: the message is printed and the render goes on.
    const ProjectFit fit = ProjectFit::of(*record, project);
    if (!fit.changesTempo())
        printError(
            QStringLiteral("%1 has no known tempo; it keeps its own (give it with --from-bpm)")
                .arg(record->fileName));
    // An output folder stands for the rendered sound's name in it.
    QString destination = QFileInfo(*output).absoluteFilePath();
    // Only a folder that already exists counts as one; any other path is taken as the name of the
    // file to write.
    if (QFileInfo(destination).isDir())
        destination = QDir(destination).filePath(fit.fileName(record->fileName));
    try {
        ProjectRender::render(*record, project, destination);
    } catch (const platform::Failure& failure) {
        printError(QStringLiteral("Could not render %1: %2").arg(path, failure.description()));
        // Qualified because the caught exception is also called failure and hides the exit code of
        // that name.
        return ExitCode::failure;
    }
    QTextStream(stdout) << terminalText(destination) << Qt::endl;
    return success;
}

} // namespace quorvel::cli
