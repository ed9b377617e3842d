#include "core/SoundLibrary.h"

#include "core/MusicalKey.h"
#include "core/PromptReading.h"
#include "core/SilenceTrimmer.h"
#include "core/SoundSidecar.h"
#include "platform/Diagnostics.h"
#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <dirent.h>

namespace quorvel {

namespace {

constexpr float storageThreshold = 0.01f;
constexpr qsizetype nameTextLength = 30;

// Compiled once per thread: the writer runs on a pipeline's worker, the reader on the main
// thread.
const QRegularExpression& tempoPattern() {
    thread_local const QRegularExpression pattern(
        QStringLiteral(",?\\s*\\d+\\s*bpm"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& nameUnsafePattern() {
    thread_local const QRegularExpression pattern(QStringLiteral("[^a-zA-Z0-9]"));
    return pattern;
}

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

bool isListedAudio(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
    return extension.compare(u"wav", Qt::CaseInsensitive) == 0 ||
           extension.compare(u"mp3", Qt::CaseInsensitive) == 0;
}

} // namespace

SoundLibrary::SoundLibrary(QString folder, Clock clock, FileTimes fileTimes)
    : m_folder(std::move(folder))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime))
    , m_fileTimes(fileTimes ? std::move(fileTimes) : FileTimes(&fileCreationTime)) {
}

QDateTime SoundLibrary::fileCreationTime(const QString& path) {
    const QFileInfo info(path);
    if (const QDateTime born = info.birthTime(); born.isValid())
        return born;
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

std::optional<AudioFile>
SoundLibrary::saveSingleStemFile(const QUrl& stem, const QString& prompt, StemType stemType,
                                 const std::optional<QString>& userEmail) const {
    setupSavedDirectory();
    const QDateTime now = m_clock();
    const QString display = displayPrompt(prompt, stemType);
    const QString fileName = baseName(prompt, stemType, now.toLocalTime()) + QStringLiteral(".wav");
    const QString destination = QDir(m_folder).filePath(fileName);
    try {
        if (!trimSilence(stem, QUrl::fromLocalFile(destination), storageThreshold)) {
            if (QFile::exists(destination))
                QFile::remove(destination);
            QFile source(stem.toLocalFile());
            if (!source.copy(destination))
                throw platform::FileError(source.errorString());
        }
        SoundSidecar sidecar;
        sidecar.prompt = prompt;
        sidecar.stemType = stemType.rawValue();
        sidecar.displayPrompt = display;
        sidecar.bpm = detectTempo(prompt);
        sidecar.key = detectKey(prompt, MusicalKey::longestFirstOrder());
        sidecar.userEmail = userEmail;
        // Written beside the sidecar's place and renamed over it when complete, so that a
        // crash or a full disk never leaves a half-written sidecar.
        QSaveFile file(SoundSidecar::pathFor(destination));
        if (!file.open(QIODevice::WriteOnly) || file.write(sidecar.toJson()) < 0 || !file.commit())
            throw platform::FileError(file.errorString());
        return AudioFile{QUuid::createUuid(),
                         QUrl::fromLocalFile(destination),
                         display,
                         now,
                         fileName,
                         std::nullopt,
                         sidecar.bpm,
                         sidecar.key,
                         userEmail};
    } catch (const platform::Failure& failure) {
        platform::diagnostic(QStringLiteral("Error saving stem file: ") + failure.description());
        return std::nullopt;
    }
}

std::optional<QList<AudioFile>>
SoundLibrary::loadSavedFiles(const std::optional<QString>& userEmail) const {
    QStringList names;
    try {
        names = folderEntries(m_folder);
    } catch (const platform::Failure& failure) {
        platform::diagnostic(QStringLiteral("Error loading saved files: ") + failure.description());
        return std::nullopt;
    }
    QList<AudioFile> records;
    if (!userEmail)
        return records;
    const QDir folder(m_folder);
    for (const QString& name : std::as_const(names)) {
        if (!isListedAudio(name))
            continue;
        if (auto record = readRecord(folder, name, *userEmail))
            records.append(std::move(*record));
    }
    std::stable_sort(records.begin(), records.end(), [](const AudioFile& a, const AudioFile& b) {
        return a.createdAt > b.createdAt;
    });
    return records;
}

std::optional<AudioFile> SoundLibrary::readRecord(const QDir& folder, const QString& name,
                                                  const QString& userEmail) const {
    const QString path = folder.filePath(name);
    // Only sounds whose sidecar names this very user are listed, so the sidecar is read
    // first and nothing more is done for the sounds of others.
    const std::optional<SoundSidecar> sidecar = SoundSidecar::read(SoundSidecar::pathFor(path));
    if (!sidecar || sidecar->userEmail != userEmail)
        return std::nullopt;
    AudioFile record{QUuid::createUuid(),
                     QUrl::fromLocalFile(path),
                     sidecar->displayPrompt.value_or(sidecar->prompt.value_or(QString())),
                     m_fileTimes(path),
                     name,
                     sidecar->stems,
                     sidecar->bpm,
                     sidecar->key,
                     sidecar->userEmail};
    // Tempo and key missing from the sidecar are read from the full prompt, never from the
    // display prompt.
    if (sidecar->prompt && !sidecar->prompt->isEmpty()) {
        if (!record.bpm)
            record.bpm = detectTempo(*sidecar->prompt);
        if (!record.key)
            record.key = detectKey(*sidecar->prompt, MusicalKey::longestFirstOrder());
    }
    return record;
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

QString SoundLibrary::cleanText(const QString& prompt) {
    QString text = prompt;
    text.remove(tempoPattern());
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
    QString text = cleanText(prompt);
    text.replace(nameUnsafePattern(), QStringLiteral("-"));
    return text.left(nameTextLength) + u'_' + stemType.rawValue() + u'_' +
           localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

} // namespace quorvel
