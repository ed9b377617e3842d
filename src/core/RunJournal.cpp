/*
 * Keeps one JSON entry per run in a folder, with a lock file beside it that the process working on
 * the run holds open. A new run gets its entry and lock from begin, while claimDeadRuns takes over
 * entries whose lock is free; both give out a Handle that owns the lock. The Handle then saves the
 * entry again as the run moves on and deletes both files at the end. If the process dies first,
 * the files stay and the lock is free to be claimed. The other two listings only read entries.
 */
#include "core/RunJournal.h"

#include "platform/Diagnostics.h"
#include "platform/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <unistd.h>

namespace quorvel {

namespace {

// The listings find entries by this prefix and suffix, so changing either hides the entries
// already on disk.
const QString entryPrefix = QStringLiteral("run-");
const QString entrySuffix = QStringLiteral(".json");
const QString lockSuffix = QStringLiteral(".lock");

// "run-7.json" is guarded by "run-7.lock", which the listings' "run-*.json" filter does not match.
QString lockPathFor(const QString& entryPath) {
    return entryPath.chopped(entrySuffix.size()) + lockSuffix;
}

QStringList texts(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
// the previous entry whole. The permissions are narrowed before the first byte is written.
bool writePrivately(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        platform::diagnostic(QStringLiteral("Error writing the run journal: ") + path +
                             QStringLiteral(": ") + file.errorString());
        return false;
    }
    return true;
}

} // namespace

// The first three names are also the stored form that fromJson compares with: renaming one here
// alone would make newly saved entries unreadable.
QString RunJournal::Entry::stageName(Stage stage) {
    switch (stage) {
    case Stage::waiting:
        return QStringLiteral("waiting");
    case Stage::generating:
        return QStringLiteral("generating");
    case Stage::separating:
        return QStringLiteral("separating");
    case Stage::measuring:
        return QStringLiteral("measuring");
    case Stage::looping:
        return QStringLiteral("looping");
    case Stage::storing:
        return QStringLiteral("storing");
    }
    return {};
}

// The request's fields and the journal's share one flat object, and insert replaces a field of the
// same name. A name added here must therefore not be one that the request reads back.
QByteArray RunJournal::Entry::toJson() const {
    QJsonObject object = request.toJson();
    object.insert(QStringLiteral("run_id"), runId);
    // Kept in UTC, so a change of time zone between two sessions does not move the start.
    object.insert(QStringLiteral("started"), started.toUTC().toString(Qt::ISODateWithMs));
    // Only waiting, generating and separating are kept: a later stage still follows the
    // separation's prediction.
    object.insert(QStringLiteral("stage"),
                  stageName(stage == Stage::waiting || stage == Stage::generating
                                ? stage
                                : Stage::separating));
    object.insert(QStringLiteral("prediction_id"), predictionId);
    object.insert(QStringLiteral("temporary_copy"), temporaryCopy);
    object.insert(QStringLiteral("stored"), QJsonArray::fromStringList(stored));
    object.insert(QStringLiteral("pending_stem"), pendingStem);
    object.insert(QStringLiteral("pending_path"), pendingPath);
    object.insert(QStringLiteral("provenance"), provenance);
    // Written only when there is something to say; fromJson reads their absence as an empty intent
    // and 0 resumes.
    if (!intent.isEmpty())
        object.insert(QStringLiteral("intent"), intent);
    if (resumes > 0)
        object.insert(QStringLiteral("resumes"), resumes);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bytes that are not a JSON object give an empty one here, and its missing run_id then means no
// entry.
std::optional<RunJournal::Entry> RunJournal::Entry::fromJson(const QByteArray& json) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QString stage = object.value(u"stage").toString();
    Entry entry;
    entry.runId = object.value(u"run_id").toString();
    entry.predictionId = object.value(u"prediction_id").toString();
    entry.intent = object.value(u"intent").toObject();
    // A waiting run has sent nothing yet; any other has a prediction or the intent of one.
    const bool waiting = stage == u"waiting";
    // A stage that toJson does not write, such as "looping", is refused as well, even with a
    // prediction present.
    if (entry.runId.isEmpty() ||
        (!waiting && entry.predictionId.isEmpty() && entry.intent.isEmpty()) ||
        (!waiting && stage != u"generating" && stage != u"separating"))
        return std::nullopt;
    entry.stage = waiting                  ? Stage::waiting
                  : stage == u"generating" ? Stage::generating
                                           : Stage::separating;
    entry.started = QDateTime::fromString(object.value(u"started").toString(), Qt::ISODateWithMs);
    entry.request = RunRequest::fromJson(object);
    entry.temporaryCopy = object.value(u"temporary_copy").toString();
    entry.stored = texts(object.value(u"stored"));
    entry.pendingStem = object.value(u"pending_stem").toString();
    entry.pendingPath = object.value(u"pending_path").toString();
    entry.provenance = object.value(u"provenance").toObject();
    entry.resumes = object.value(u"resumes").toInt(0);
    return entry;
}

RunJournal::Handle::Handle(QString folder, Entry entry, int lockDescriptor)
    : m_folder(std::move(folder))
    , m_entry(std::move(entry))
    , m_lock(lockDescriptor) {
}

// Closing lets the lock go but leaves both files, so that a run which has not ended can be claimed
// later. After remove the descriptor is -1 and is not closed a second time.
RunJournal::Handle::~Handle() {
    if (m_lock >= 0)
        ::close(m_lock);
}

bool RunJournal::Handle::save() {
    // Saving after remove would bring the entry back with no lock held for it.
    if (m_removed)
        return false;
    return writePrivately(QDir(m_folder).filePath(entryPrefix + m_entry.runId + entrySuffix),
                          m_entry.toJson());
}

void RunJournal::Handle::remove() {
    if (m_removed)
        return;
    m_removed = true;
    const QString path = QDir(m_folder).filePath(entryPrefix + m_entry.runId + entrySuffix);
    // The entry first, then its lock: a process waiting for the lock then finds no entry.
    QFile::remove(path);
    QFile::remove(lockPathFor(path));
    ::close(m_lock);
    m_lock = -1;
}

RunJournal::RunJournal(QString folder)
    : m_folder(std::move(folder)) {
}

QString RunJournal::defaultFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is ignored, since the folder would otherwise change with the working
    // directory.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("Quorvel"));
}

QString RunJournal::entryPath(const QString& runId) const {
    return QDir(m_folder).filePath(entryPrefix + runId + entrySuffix);
}

// Returns null when the folder, the lock or the first save fails. The lock is taken before the
// entry is written, so another process never finds the new entry unguarded and claims it as dead.
std::unique_ptr<RunJournal::Handle> RunJournal::begin(Entry entry) const {
    if (!QDir().mkpath(m_folder)) {
        platform::diagnostic(QStringLiteral("Error writing the run journal: cannot create ") +
                             m_folder);
        return nullptr;
    }
    // Done on each call, because mkpath leaves the permissions of an existing folder as they are.
    QFile::setPermissions(m_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = entryPath(entry.runId);
    const int lock = platform::tryLockFile(lockPathFor(path));
    if (lock < 0) {
        platform::diagnostic(QStringLiteral("Error writing the run journal: cannot lock ") +
                             lockPathFor(path));
        return nullptr;
    }
    // From here the handle owns the descriptor, so no path below closes it directly.
    std::unique_ptr<Handle> handle(new Handle(m_folder, std::move(entry), lock));
    if (!handle->save()) {
        // Takes the lock file away too and closes the descriptor, so a failed start leaves no lock
        // behind.
        handle->remove();
        return nullptr;
    }
    return handle;
}

namespace {

// A prediction identifier as the service makes them (letters, digits, '-' and '_'), so that
// one read from an entry can be named to the user as it is.
bool isPlainIdentifier(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(text).hasMatch();
}

// Moves the entry at `path` aside under `prefix` and its own name (numbered beside an earlier
// one), and says why in one line; the lock is let go.
RunJournal::SetAside setAside(const QString& folder, const QString& path, int lock,
                              RunJournal::SetAside::Why why,
                              const std::optional<RunJournal::Entry>& entry) {
    const QString name = QFileInfo(path).fileName();
    const QString prefix = why == RunJournal::SetAside::Why::unreadable
                               ? QStringLiteral("unreadable-")
                               : QStringLiteral("refused-");
    // Read before the rename, after which nothing is left at this path to ask.
    const QDateTime written = QFileInfo(path).lastModified();
    QString aside = QDir(folder).filePath(prefix + name);
    // A second "run-7.json" becomes "unreadable-2-run-7.json". No such name starts with "run-", so
    // later listings pass it by.
    for (int copy = 2; QFileInfo::exists(aside); ++copy)
        aside = QDir(folder).filePath(QStringLiteral("%1%2-%3").arg(prefix).arg(copy).arg(name));
    // If the rename fails, the entry stays under its own name, the message gives that path, and
    // the next claim comes upon it again.
    const bool moved = QFile::rename(path, aside);
    const QString when = QLocale::c().toString(written, QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString kept = moved ? aside : path;
    if (why == RunJournal::SetAside::Why::unreadable) {
        platform::diagnostic(
            QStringLiteral("A run that was interrupted on %1 cannot be resumed: its journal "
                           "entry cannot be read. Its sound may still be on the sound "
                           "service; the entry is kept as %2")
                .arg(when, kept));
    } else {
        const QString prediction =
            entry && isPlainIdentifier(entry->predictionId)
                ? QStringLiteral(" Its prediction on the sound service is %1.")
                      .arg(entry->predictionId)
                : QString();
        // One arg call fills in all three values, so a "%2" inside a path is not taken for a
        // placeholder.
        platform::diagnostic(
            QStringLiteral("A run that was interrupted on %1 is not resumed: its journal entry "
                           "holds a text that could not have been typed (too long, or with "
                           "control characters), so nothing is sent for it.%2 The entry is "
                           "kept as %3")
                .arg(when, prediction, kept));
    }
    // Let go only after the entry has been moved, so that another process taking the lock does not
    // handle the same entry again.
    QFile::remove(lockPathFor(path));
    ::close(lock);
    return {why, kept, written};
}

} // namespace

// A lock that can be taken means that no live run holds the entry. On each way through the loop
// the descriptor must end up in a returned Handle or be closed (setAside closes it); otherwise the
// entry stays locked for as long as this process lives.
std::vector<std::unique_ptr<RunJournal::Handle>>
RunJournal::claimDeadRuns(QList<SetAside>* setAsideEntries, Claim which) const {
    std::vector<std::unique_ptr<Handle>> claimed;
    const QStringList names = QDir(m_folder).entryList({entryPrefix + u'*' + entrySuffix},
                                                       QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString path = QDir(m_folder).filePath(name);
        // Taken before the file is read, so no live run is still rewriting the entry that is
        // judged below.
        const int lock = platform::tryLockFile(lockPathFor(path));
        if (lock < 0)
            continue; // a live run's entry
        QFile file(path);
        std::optional<Entry> entry;
        // An entry above 1 MiB, or one that exists but cannot be opened, is not parsed and so ends
        // up set aside as unreadable.
        if (file.open(QIODevice::ReadOnly) && file.size() <= 1024 * 1024)
            entry = Entry::fromJson(file.readAll());
        else if (!file.exists()) {
            // Ended between the listing and the lock.
            QFile::remove(lockPathFor(path));
            ::close(lock);
            continue;
        }
        file.close();
        // A truncated entry may still name paid work; one whose texts could not have been
        // typed is not sent. Neither is ever deleted.
        std::optional<SetAside::Why> why;
        // The Handle builds its paths from the run id, not from the file name. If "run-a.json"
        // held the id "b", saving would write "run-b.json" while the lock held is that of "a".
        if (!entry || entryPrefix + entry->runId + entrySuffix != name)
            why = SetAside::Why::unreadable;
        else if (!entry->request.followsTextRules())
            why = SetAside::Why::refused;
        if (why) {
            const SetAside aside = setAside(m_folder, path, lock, *why, entry);
            if (setAsideEntries != nullptr)
                setAsideEntries->append(aside);
            continue;
        }
        // Comes after the checks above, so entries that cannot be used are set aside whichever
        // claim asks. Claim::waiting takes the waiting entries, and any other value takes the
        // rest.
        if ((entry->stage == Entry::Stage::waiting) != (which == Claim::waiting)) {
            // Another claim's: left as it is, unlocked.
            ::close(lock);
            continue;
        }
        claimed.push_back(std::unique_ptr<Handle>(new Handle(m_folder, std::move(*entry), lock)));
    }
    // Oldest first; runs with the same start keep the name order of the listing.
    std::stable_sort(claimed.begin(), claimed.end(), [](const auto& a, const auto& b) {
        return a->entry().started < b->entry().started;
    });
    return claimed;
}

// Gives live and dead runs alike. Entries that are too large or do not parse are skipped and stay
// where they are; setting them aside is left to claimDeadRuns.
QList<RunJournal::Listed> RunJournal::list() const {
    QList<Listed> listed;
    const QStringList names =
        QDir(m_folder).entryList({entryPrefix + u'*' + entrySuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
            continue;
        auto entry = Entry::fromJson(file.readAll());
        if (!entry)
            continue;
        // A lock that can be taken belongs to nobody: it is let go at once, the entry untouched.
        const int lock = platform::tryLockFile(lockPathFor(path));
        if (lock >= 0)
            ::close(lock);
        // The flag is true when the lock could not be taken, which is how a live run shows.
        listed.append({std::move(*entry), lock < 0});
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return a.entry.started < b.entry.started;
    });
    return listed;
}

// Tries no locks, so a run counts whether or not a process still works on it. An entry that does
// not parse adds neither its id nor its temporary copy.
RunJournal::Known RunJournal::known() const {
    Known known;
    const QStringList names =
        QDir(m_folder).entryList({entryPrefix + u'*' + entrySuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        QFile file(QDir(m_folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
            continue;
        if (const auto entry = Entry::fromJson(file.readAll())) {
            known.runIds.append(entry->runId);
            // A run without a temporary copy adds only its id, so the list holds no empty names.
            if (!entry->temporaryCopy.isEmpty())
                known.temporaryCopies.append(entry->temporaryCopy);
        }
    }
    return known;
}

} // namespace quorvel
