#include "core/SoundLibrary.h"

#include "core/SyncFiles.h"

#include "core/MusicalKey.h"
#include "core/PromptComposer.h"
#include "core/PromptReading.h"
#include "core/SilenceTrimmer.h"
#include "core/SoundSidecar.h"
#include "platform/AudioReader.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"
#include "platform/SampleBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr float storageThreshold = 0.01f;
constexpr qsizetype nameTextLength = 30;

// Whether the character starting at `index` continues a key name into a longer word: a
// letter, digit, underscore or "#". The sharp sign counts as the prompt composer counts it,
// so "C#m7" stays whole in the display prompt and file name just as in the sent prompt.
bool isWordCharacterAt(const QString& text, qsizetype index) {
    char32_t character = text.at(index).unicode();
    if (QChar::isHighSurrogate(character) && index + 1 < text.size() &&
        text.at(index + 1).isLowSurrogate())
        character = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
    return character == U'_' || character == U'#' || QChar::isLetterOrNumber(character);
}

// `text` without the non-overlapping occurrences of `needle`, taken from left to right. With
// `wholeWordEnd`, an occurrence counts only where no word character (above) follows it.
QString removeOccurrences(const QString& text, const QString& needle, bool wholeWordEnd) {
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        if (at < from)
            continue;
        const qsizetype after = at + needle.size();
        if (wholeWordEnd && after < text.size() && isWordCharacterAt(text, after))
            continue;
        result += QStringView(text).mid(from, at - from);
        from = after;
    }
    result += QStringView(text).mid(from);
    return result;
}

bool isLineBreak(QChar character) {
    const char16_t code = character.unicode();
    return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

// `text` without white space other than line breaks at either end.
QString trimSpaces(const QString& text) {
    const auto isSpace = [](QChar c) { return c.isSpace() && !isLineBreak(c); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The names of the entries of `folder`, hidden ones included, in the order the file system
// lists them; sub-folders are left out. Throws FileError with the system's text.
QStringList folderEntries(const QString& folder) {
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (directory == nullptr)
        throw platform::FileError(folder + QStringLiteral(": ") + qt_error_string(errno));
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_type != DT_DIR)
            names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        throw platform::FileError(folder + QStringLiteral(": ") + qt_error_string(error));
    return names;
}

// Throws unless `path` is audio that libsndfile reads, with at least one frame: an error
// page or a bare header answered as a stem is no sound.
// The stem's frame count (as its header states it) and rate, when it is readable audio with
// at least one frame.
TrimReport requireAudio(const QString& path) {
    try {
        platform::AudioReader reader(path);
        platform::SampleBuffer probe(reader.channelCount(), 1);
        if (reader.read(probe, 0, 1) < 1)
            throw platform::FileError(QStringLiteral("the file holds no audio frames"));
        const qint64 frames = std::max<qint64>(reader.frameCount(), 1);
        return TrimReport{frames, 0, frames, reader.sampleRate()};
    } catch (const platform::FileError& failure) {
        throw platform::FileError(QStringLiteral("the download is not readable audio (") +
                                  failure.description() + u')');
    } catch (const std::bad_alloc&) {
        throw platform::FileError(QStringLiteral("the download is not readable audio"));
    }
}

// Writes `bytes` to a new file at `path` and forces it to disk.
void writeNewFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        throw platform::FileError(file.errorString());
}

// Forces the finished file at `path` to disk before it is put into place.
void syncFile(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// Moves `from` to `to` unless something exists at `to`, in one step. False when `to`
// exists; throws on any other failure.
bool moveIntoPlace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without exclusive renames: a hard link is exclusive as well.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        if (errno == EEXIST)
            return false;
    }
    throw platform::FileError(to + QStringLiteral(": ") + qt_error_string(errno));
}

bool existsAt(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

const QString temporaryPrefix = QStringLiteral(".quorvel-");
const QString temporarySuffix = QStringLiteral(".partial");

bool isListedAudio(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
    return extension.compare(u"wav", Qt::CaseInsensitive) == 0 ||
           extension.compare(u"mp3", Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QString> SoundLibrary::audioProblem(const QString& path) {
    try {
        requireAudio(path);
        return std::nullopt;
    } catch (const platform::FileError& failure) {
        return failure.description();
    }
}

SoundLibrary::SoundLibrary(QString folder, Clock clock, FileTimes fileTimes)
    : m_folder(std::move(folder))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime))
    , m_fileTimes(fileTimes ? std::move(fileTimes) : FileTimes(&fileCreationTime)) {
}

QDateTime SoundLibrary::fileCreationTime(const QString& path) {
    const QFileInfo info(path);
    if (const QDateTime born = info.birthTime(); born.isValid()) {
        // A sound fetched from another computer by sync is born when it arrived, but keeps
        // the time it was stored there as its modification time, which then comes first.
        const QDateTime modified = info.lastModified();
        return modified.isValid() && modified < born ? modified : born;
    }
    if (const QDateTime modified = info.lastModified(); modified.isValid())
        return modified;
    return QDateTime::currentDateTime();
}

QString SoundLibrary::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Quorvel"));
}

void SoundLibrary::setupSavedDirectory() const {
    if (!QFileInfo::exists(m_folder))
        QDir().mkpath(m_folder);
}

std::optional<QString> SoundLibrary::runOfTemporaryName(const QString& name) {
    if (!name.startsWith(temporaryPrefix) || !name.contains(temporarySuffix))
        return std::nullopt;
    // ".quorvel-<run>~<store>.partial[.json]"
    const QString middle = name.mid(temporaryPrefix.size()).section(temporarySuffix, 0, 0);
    return middle.section(u'~', 0, 0);
}

std::optional<AudioFile>
SoundLibrary::saveSingleStemFile(const QUrl& stem, const QString& prompt, StemType stemType,
                                 const std::optional<QString>& userEmail) const {
    return saveSingleStemFile(stem, prompt, stemType, userEmail, StoreContext{});
}

std::optional<AudioFile> SoundLibrary::saveSingleStemFile(const QUrl& stem, const QString& prompt,
                                                          StemType stemType,
                                                          const std::optional<QString>& userEmail,
                                                          const StoreContext& context) const {
    const QString runId = context.runId.isEmpty()
                              ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                              : context.runId;
    PreparedStem prepared = reserveStem(runId);
    prepareStem(prepared, stem, context.trimSilence, context.acid);
    return placeStem(prepared, prompt, stemType, userEmail, context);
}

namespace {

// The time the last reserved stem was made with, in milliseconds.
std::atomic<qint64> lastReservedTime{0};

} // namespace

SoundLibrary::PreparedStem SoundLibrary::reserveStem(const QString& runId) const {
    setupSavedDirectory();
    PreparedStem reserved;
    // The list orders sounds by their files' creation time to the millisecond, and a file
    // system stamps files with a clock that may move only every few milliseconds: a file
    // made in the same millisecond as the stem reserved before it is made again a moment
    // later, so that the stems of a run are listed in the order they were reserved.
    for (int attempt = 0;; ++attempt) {
        const QString path = QDir(m_folder).filePath(
            temporaryPrefix + runId + u'~' + QUuid::createUuid().toString(QUuid::Id128).left(12) +
            temporarySuffix);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            reserved.failure = platform::describeWriteFailure(m_folder, file.errorString());
            return reserved;
        }
        file.close();
        const qint64 made = fileCreationTime(path).toMSecsSinceEpoch();
        if (lastReservedTime.exchange(made) != made || attempt == 20) {
            reserved.temporary = path;
            reserved.madeAt = made;
            break;
        }
        QFile::remove(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reserved;
}

namespace {

// Copies `from` into the file at `to`, which stays the same file.
void copyInto(const QString& from, const QString& to) {
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly))
        throw platform::FileError(source.errorString());
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw platform::FileError(target.errorString());
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0)
            throw platform::FileError(source.errorString());
        if (read == 0)
            break;
        if (target.write(block.constData(), read) != read)
            throw platform::FileError(target.errorString());
    }
    if (!target.flush())
        throw platform::FileError(target.errorString());
}

} // namespace

void SoundLibrary::prepareStem(PreparedStem& reserved, const QUrl& stem, bool trim,
                               const std::optional<platform::AcidChunk>& acid) const {
    if (!reserved.failure.isEmpty())
        return;
    try {
        reserved.kept = requireAudio(stem.toLocalFile());
        TrimOptions trimming;
        trimming.report = &reserved.kept;
        trimming.intoExistingOutput = true;
        if (!trim ||
            !trimSilence(stem, QUrl::fromLocalFile(reserved.temporary), storageThreshold, trimming))
            copyInto(stem.toLocalFile(), reserved.temporary);
        // A file the chunk cannot go into (not a WAV file) is stored without it.
        if (acid)
            platform::writeAcidChunk(reserved.temporary, *acid);
        syncFile(reserved.temporary);
    } catch (const platform::Failure& failure) {
        reserved.failure = platform::describeWriteFailure(m_folder, failure.description());
    }
}

void SoundLibrary::discardStem(const PreparedStem& prepared) {
    if (!prepared.temporary.isEmpty())
        QFile::remove(prepared.temporary);
}

std::optional<AudioFile> SoundLibrary::placeStem(const PreparedStem& prepared,
                                                 const QString& prompt, StemType stemType,
                                                 const std::optional<QString>& userEmail,
                                                 const StoreContext& context) const {
    const auto failed = [&](const QString& description) -> std::optional<AudioFile> {
        platform::diagnostic(QStringLiteral("Error saving stem file: ") + description);
        if (context.failure)
            *context.failure = description;
        return std::nullopt;
    };
    if (!prepared.failure.isEmpty()) {
        discardStem(prepared);
        return failed(prepared.failure);
    }
    const QDateTime now = m_clock();
    const QString display = displayPrompt(prompt, stemType);
    const QString base = baseName(prompt, stemType, now.toLocalTime());
    const QDir folder(m_folder);
    const QString& temporary = prepared.temporary;
    const QString temporarySidecar = temporary + QStringLiteral(".json");
    try {
        // The stems of a run were written side by side: the audio file's modification time,
        // which the list's order falls back on where the file system keeps no creation time,
        // is the time its file was made.
        const struct timespec made = {static_cast<time_t>(prepared.madeAt / 1000),
                                      static_cast<long>(prepared.madeAt % 1000) * 1'000'000};
        const struct timespec times[2] = {made, made};
        ::utimensat(AT_FDCWD, QFile::encodeName(temporary).constData(), times, 0);
        SoundSidecar sidecar;
        sidecar.provenance = context.provenance;
        sidecar.provenance.appVersion = QStringLiteral(QUORVEL_VERSION);
        if (context.trimSilence) {
            sidecar.provenance.sourceFrames = prepared.kept.sourceFrames;
            sidecar.provenance.sampleRate = prepared.kept.sampleRate;
            sidecar.provenance.trimStartFrames = prepared.kept.keptStart;
            sidecar.provenance.trimEndFrames = prepared.kept.keptEnd;
        }
        sidecar.prompt = prompt;
        sidecar.stemType = stemType.rawValue();
        sidecar.displayPrompt = display;
        sidecar.bpm = storedOrReadTempo(context.bpm, prompt);
        sidecar.key = storedOrReadKey(context.key, prompt, MusicalKey::longestFirstOrder());
        sidecar.userEmail = userEmail;
        writeNewFile(temporarySidecar, sidecar.toJson());

        // The first free name: the audio file goes into place first, then its sidecar, and
        // a name whose sidecar is taken (a stray one) gives its audio file back.
        for (int number = 1; number < 10'000; ++number) {
            const QString name = number == 1 ? base : base + QStringLiteral("-%1").arg(number);
            const QString destination = folder.filePath(name + QStringLiteral(".wav"));
            const QString sidecarPath = SoundSidecar::pathFor(destination);
            if (existsAt(destination) || existsAt(sidecarPath))
                continue;
            if (context.claiming)
                context.claiming(destination);
            if (!moveIntoPlace(temporary, destination))
                continue;
            bool placed = false;
            try {
                placed = moveIntoPlace(temporarySidecar, sidecarPath);
            } catch (...) {
                QFile::rename(destination, temporary);
                throw;
            }
            if (!placed) {
                QFile::rename(destination, temporary);
                continue;
            }
            return AudioFile::fromSidecar(sidecar, destination, now);
        }
        throw platform::FileError(QStringLiteral("no free file name for ") + base);
    } catch (const platform::Failure& failure) {
        QFile::remove(temporary);
        QFile::remove(temporarySidecar);
        return failed(platform::describeWriteFailure(m_folder, failure.description()));
    }
}

std::optional<QList<AudioFile>>
SoundLibrary::loadSavedFiles(const std::optional<QString>& userEmail) const {
    // Every listed sound is a change against a list that shows nothing yet.
    if (auto changes = loadChanges(userEmail, {}))
        return std::move(changes->added);
    return std::nullopt;
}

std::optional<SoundLibrary::FolderChanges>
SoundLibrary::loadChanges(const std::optional<QString>& userEmail,
                          const QSet<QString>& shownPaths) const {
    QStringList names;
    try {
        names = folderEntries(m_folder);
    } catch (const platform::Failure& failure) {
        platform::diagnostic(QStringLiteral("Error loading saved files: ") + failure.description());
        return std::nullopt;
    }
    FolderChanges changes;
    const QDir folder(m_folder);
    // Text that many records hold alike is held once: the user's address (every record
    // listed has it) and the generation of a run (its stems share it).
    QSet<QString> generations;
    const QSet<QString> entries(names.cbegin(), names.cend());
    for (const QString& entry : std::as_const(names)) {
        // The audio of a sound still in the store only stands for its mark.
        const QString audio = syncfiles::audioOfRemoteMark(entry);
        const bool remote = !audio.isEmpty() && !entries.contains(audio);
        const QString& name = remote ? audio : entry;
        if (!remote && !isListedAudio(name))
            continue;
        const QString path = folder.filePath(name);
        changes.present.insert(path);
        if (remote)
            changes.remoteOnly.insert(path);
        if (!userEmail || shownPaths.contains(path))
            continue;
        if (auto record = readRecord(folder, name, *userEmail)) {
            record->userEmail = userEmail;
            if (record->generationId)
                record->generationId = *generations.insert(*record->generationId);
            if (remote) {
                record->remoteOnly = true;
                // When it was stored, as its audio will say once it is here.
                if (const auto mark = syncfiles::readRemoteMark(path);
                    mark && mark->updatedAt.isValid())
                    record->createdAt = mark->updatedAt.toLocalTime();
            }
            changes.added.append(std::move(*record));
        }
    }
    std::stable_sort(
        changes.added.begin(), changes.added.end(),
        [](const AudioFile& a, const AudioFile& b) { return a.createdAt > b.createdAt; });
    return changes;
}

std::optional<AudioFile> SoundLibrary::readRecord(const QDir& folder, const QString& name,
                                                  const QString& userEmail) const {
    const QString path = folder.filePath(name);
    // Only sounds whose sidecar names this very user are listed, so the sidecar is read
    // first and nothing more is done for the sounds of others.
    const std::optional<SoundSidecar> sidecar = SoundSidecar::read(SoundSidecar::pathFor(path));
    if (!sidecar || sidecar->userEmail != userEmail)
        return std::nullopt;
    return AudioFile::fromSidecar(*sidecar, path, m_fileTimes(path));
}

void SoundLibrary::deleteAudioFile(const AudioFile& record) const {
    const QString path = record.url.toLocalFile();
    if (path.isEmpty())
        return; // the placeholder of a run names no file
    if (QFile audio(path); audio.exists() && !audio.remove())
        platform::diagnostic(QStringLiteral("Error deleting audio file: ") + audio.errorString());
    if (QFile sidecar(SoundSidecar::pathFor(path)); sidecar.exists() && !sidecar.remove())
        platform::diagnostic(QStringLiteral("Error deleting metadata file: ") +
                             sidecar.errorString());
}

namespace {

// The ".trashinfo" entry that the freedesktop.org trash keeps beside "files/<name>".
QString trashInfoFor(const QString& inTrash) {
    const QFileInfo file(inTrash);
    QDir folder = file.dir();
    if (folder.dirName() != QStringLiteral("files") || !folder.cdUp())
        return {};
    return folder.filePath(QStringLiteral("info/") + file.fileName() +
                           QStringLiteral(".trashinfo"));
}

// Moves `inTrash` back to `path` unless something stands there now.
bool putBack(const QString& inTrash, const QString& path, QString* error) {
    if (QFileInfo::exists(path)) {
        *error =
            QStringLiteral("A file named \"%1\" already exists.").arg(QFileInfo(path).fileName());
        return false;
    }
    QFile file(inTrash);
    if (!file.rename(path)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Drops the trash entry (.trashinfo) of a file taken out of the trash.
void dropTrashEntry(const QString& inTrash) {
    if (const QString info = trashInfoFor(inTrash); !info.isEmpty())
        QFile::remove(info);
}

} // namespace

std::optional<TrashedSound> SoundLibrary::trashAudioFile(const AudioFile& record) const {
    const QString path = record.url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt; // the placeholder of a run names no file
    TrashedSound trashed{record, path, {}, {}, {}};
    // The user's trash lives in the data folder, which a fresh account may not have yet;
    // without it the trash is not used at all.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QFile audio(path);
    // A sound whose audio is still in the sync's store only has its sidecar to trash.
    const bool sidecarOnly = record.remoteOnly && !audio.exists();
    if (!sidecarOnly && (!audio.exists() || !audio.moveToTrash())) {
        // No trash for this file (or it is gone already): removed as before.
        deleteAudioFile(record);
        return std::nullopt;
    }
    if (!sidecarOnly)
        trashed.audioInTrash = audio.fileName();
    const QString sidecarPath = SoundSidecar::pathFor(path);
    if (QFile sidecar(sidecarPath); sidecar.exists()) {
        if (sidecar.moveToTrash()) {
            trashed.sidecarPath = sidecarPath;
            trashed.sidecarInTrash = sidecar.fileName();
        } else if (!sidecar.remove()) {
            platform::diagnostic(QStringLiteral("Error deleting metadata file: ") +
                                 sidecar.errorString());
        }
    }
    if (sidecarOnly && trashed.sidecarInTrash.isEmpty())
        return std::nullopt;
    return trashed;
}

bool SoundLibrary::restoreAudioFile(const TrashedSound& trashed) const {
    QString error;
    const bool withSidecar = !trashed.sidecarInTrash.isEmpty();
    // The sidecar first: a sound is listed by its audio file, which comes back last.
    if (withSidecar && !putBack(trashed.sidecarInTrash, trashed.sidecarPath, &error)) {
        platform::diagnostic(QStringLiteral("Error restoring audio file: ") + error);
        return false;
    }
    if (!trashed.audioInTrash.isEmpty() &&
        !putBack(trashed.audioInTrash, trashed.audioPath, &error)) {
        // Both files stay in the trash with their entries, so the desktop can still restore
        // them; when the sidecar cannot go back there, it stays restored and the line says so.
        if (withSidecar && !QFile::rename(trashed.sidecarPath, trashed.sidecarInTrash)) {
            dropTrashEntry(trashed.sidecarInTrash);
            error += QStringLiteral(" (its sidecar %1 was put back without it)")
                         .arg(trashed.sidecarPath);
        }
        platform::diagnostic(QStringLiteral("Error restoring audio file: ") + error);
        return false;
    }
    // Only now that both are back do their trash entries go.
    if (!trashed.audioInTrash.isEmpty())
        dropTrashEntry(trashed.audioInTrash);
    if (withSidecar)
        dropTrashEntry(trashed.sidecarInTrash);
    return true;
}

QString SoundLibrary::cleanText(const QString& prompt) {
    QString text = withoutTempos(prompt);
    for (const QString& key : MusicalKey::longestFirstOrder()) {
        text = removeOccurrences(text, QStringLiteral(", ") + key, true);
        text = removeOccurrences(text, QStringLiteral(",") + key, true);
        text = removeOccurrences(text, QStringLiteral(" ") + key + QStringLiteral(","), false);
    }
    text = text.trimmed();
    if (text.endsWith(u','))
        text = trimSpaces(text.chopped(1));
    return text;
}

QString SoundLibrary::displayPrompt(const QString& prompt, StemType stemType) {
    return cleanText(prompt) + QStringLiteral(" - ") + stemType.label();
}

QString SoundLibrary::baseName(const QString& prompt, StemType stemType,
                               const QDateTime& localTime) {
    return fileNameText(cleanText(prompt), nameTextLength) + u'_' + stemType.rawValue() + u'_' +
           localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

} // namespace quorvel
