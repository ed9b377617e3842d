/*
 * Turns a record into a finished WAV in one pass: the sound is read whole into memory, ProjectFit
 * decides ratio and shift, and the result goes to a temporary file that takes the destination's
 * name only as the last step. A failed read, stretch or write therefore leaves an existing
 * destination untouched.
 */
#include "core/ProjectRender.h"

#include "core/ProjectFit.h"
#include "core/SilenceTrimmer.h"
#include "core/SoundStretch.h"
#include "platform/AudioWriter.h"
#include "platform/Failure.h"
#include "platform/WavChunks.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace quorvel {

void ProjectRender::render(const AudioFile& record, const ProjectSetting& project,
                           const QString& destination) {
    const QString source = record.url.toLocalFile();
    const WholeAudio audio = readWholeAudio(source);
    if (!audio.samples)
        throw platform::FileError(QStringLiteral("not enough memory to read ") + source);

    const ProjectFit fit = ProjectFit::of(record, project);
    const StretchSettings settings{fit.timeRatio, fit.semitones,
                                   record.stemType == QStringLiteral("vocals")};
    // A known source tempo counts as a change even at ratio 1, so such a sound still passes
    // through the stretcher; otherwise the samples are copied.
    const platform::SampleBuffer rendered =
        fit.changesAnything() ? stretchSound(*audio.samples, audio.sampleRate, settings)
                              : *audio.samples;

    const bool loop = record.loopBars && *record.loopBars > 0;
    const QFileInfo target(destination);
    // Being in the target's folder keeps the rename within one directory, and the random id keeps
    // simultaneous renders to one destination apart.
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                              u'.' + QUuid::createUuid().toString(QUuid::Id128) +
                              QStringLiteral(".part");
    try {
        platform::AudioWriter writer(temporary, audio.sampleRate, rendered.channelCount());
        if (loop)
            writer.setLoop(0, rendered.frameLength());
        writer.write(rendered, 0, rendered.frameLength());
        writer.close();
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }

    // Without a tempo the chunk cannot be written (it states the beats the file lasts).
    const std::optional<double> tempo =
        fit.changesTempo() ? std::optional<double>(fit.projectBpm)
                           : (record.extractedBPM() && *record.extractedBPM() > 0
                                  ? std::optional<double>(double(*record.extractedBPM()))
                                  : std::nullopt);
    if (tempo) {
        // Without a target key the pitch was not shifted, so the sound's own key still holds; A
        // minor gives root 9.
        const std::optional<MusicalKey> key = fit.targetKey ? fit.targetKey : fit.sourceKey;
        platform::writeAcidChunk(
            temporary, {*tempo, loop, key ? std::optional<int>(key->tonic()) : std::nullopt});
    }
    // QFile::rename refuses to overwrite, so the old file has to go first.
    QFile::remove(destination);
    if (!QFile::rename(temporary, destination)) {
        QFile::remove(temporary);
        throw platform::FileError(QStringLiteral("could not write ") + destination);
    }
}

} // namespace quorvel
