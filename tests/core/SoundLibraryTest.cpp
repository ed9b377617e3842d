/*
 * Exercises storing, listing, deleting, trashing and restoring sounds on real files in a temporary
 * folder, along with the text rules that turn a prompt into a card title and a file name. A sound
 * is an audio file plus a JSON sidecar of the same base name; the sidecar decides whose sound it
 * is and what the listed record says. Tests feed in either generated audio through
 * saveSingleStemFile or hand-made file pairs that loadSavedFiles then reads. Captured diagnostics
 * are compared too, so both the exact message and the absence of one are part of the tested
 * behaviour.
 */
#include "core/SoundLibrary.h"
#include "core/PromptComposer.h"
#include "core/SoundSidecar.h"
#include "support/AudioFixtures.h"
#include "support/ReplicateFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::test;

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The same address is spelled out again inside the raw JSON of the SidecarReading test and of the
// array sidecar h.wav. Change them together, or the SidecarReading sounds stop belonging to this
// user and are not listed.
const QString user = QStringLiteral("ana@example.com");
// Appears in the expected file names as 2024-05-01_14-03-22, so a change here has to be made in
// those literals as well.
const QDateTime storedAt(QDate(2024, 5, 1), QTime(14, 3, 22));

// One prompt and the three texts derived from it. The texts are UTF-8 and are decoded with
// fromUtf8 in the test, because some cases hold letters and symbols outside ASCII.
struct NamingCase {
    const char* prompt;
    StemType stem;
    const char* clean;
    const char* display;
    const char* base;
};

// The parameterised tests register under Cases/Naming, while the plain TEST further down registers
// under Naming. The prefix keeps the two apart; googletest does not allow one suite to mix fixture
// classes.
class Naming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(Naming, CleansThePromptForCardsAndFileNames) {
    const NamingCase& c = GetParam();
    const QString prompt = QString::fromUtf8(c.prompt);
    // The three results build on each other. "house F#m, dark, 128bpm" is cleaned to "house dark";
    // the display form adds " - Drums"; the base name turns the space into '-' and appends the
    // stem and the time, giving house-dark_drums_2024-05-01_14-03-22.
    EXPECT_EQ(SoundLibrary::cleanText(prompt), QString::fromUtf8(c.clean)) << c.prompt;
    EXPECT_EQ(SoundLibrary::displayPrompt(prompt, c.stem), QString::fromUtf8(c.display));
    EXPECT_EQ(SoundLibrary::baseName(prompt, c.stem, storedAt), QString::fromUtf8(c.base));
}

// The replacement in file names is one '-' for one character, without merging: the seven
// separators and dots in "beats/../../x" give seven dashes. Letters such as 'é' are kept. A prompt
// that is nothing but a tempo leaves an empty text, so its name starts with the underscore before
// the stem. The lambda names the cases by index because googletest accepts only letters, digits
// and underscores there, which the prompts would violate.
INSTANTIATE_TEST_SUITE_P(
    Cases, Naming,
    ::testing::Values(
        NamingCase{"deep house, F#m, 124 bpm", StemType::drums, "deep house", "deep house - Drums",
                   "deep-house_drums_2024-05-01_14-03-22"},
        // ', Dm' goes; the ', C' of ', Chill' is followed by a letter and stays.
        NamingCase{"lofi, Chill vibes, Dm, 90 bpm", StemType::bass, "lofi, Chill vibes",
                   "lofi, Chill vibes - Bass", "lofi--Chill-vibes_bass_2024-05-01_14-03-22"},
        NamingCase{"120 bpm", StemType::other, "", " - Other", "_other_2024-05-01_14-03-22"},
        // Cut at 30 characters in the name only.
        NamingCase{"an extremely long description of rain, 70 BPM", StemType::vocals,
                   "an extremely long description of rain",
                   "an extremely long description of rain - Vocals",
                   "an-extremely-long-description-_vocals_2024-05-01_14-03-22"},
        NamingCase{"house F#m, dark, 128bpm", StemType::drums, "house dark", "house dark - Drums",
                   "house-dark_drums_2024-05-01_14-03-22"},
        // Separators and dots never reach the name; a character beyond U+FFFF is one '-'.
        NamingCase{"beats/../../x \xF0\x9F\x98\x80 y, 90 bpm", StemType::drums,
                   "beats/../../x \xF0\x9F\x98\x80 y", "beats/../../x \xF0\x9F\x98\x80 y - Drums",
                   "beats-------x---y_drums_2024-05-01_14-03-22"},
        NamingCase{"techno,C#", StemType::bass, "techno", "techno - Bass",
                   "techno_bass_2024-05-01_14-03-22"},
        NamingCase{"groove, Cmaj, 100 bpm", StemType::other, "groove, Cmaj", "groove, Cmaj - Other",
                   "groove--Cmaj_other_2024-05-01_14-03-22"},
        // A comma left at the end goes, with the white space then before it.
        NamingCase{"ambient , 75 BPM,\n", StemType::other, "ambient", "ambient - Other",
                   "ambient_other_2024-05-01_14-03-22"},
        NamingCase{"café, Am", StemType::vocals, "café", "café - Vocals",
                   "café_vocals_2024-05-01_14-03-22"},
        // A "#" after a name continues the word, as in the composed prompt: no ", C" goes.
        NamingCase{"pads, C#m7, 120 bpm", StemType::vocals, "pads, C#m7", "pads, C#m7 - Vocals",
                   "pads--C-m7_vocals_2024-05-01_14-03-22"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// What the composer leaves of a typed text is what the card and the file name show of the
// composed prompt: both read key names by the same word rule.
TEST(Naming, AgreesWithTheComposer) {
    // The samples sit at the edges of the word rule: a sharp followed by more characters, a name
    // at the very start, a comma with no space after it, a bare name at the end, and "Chill",
    // which merely begins like a key name.
    for (const char* typed : {"pads, C#m7", "strings, G#dim", "Am9 pads, D#sus", "lofi, Chill",
                              "bass,F#9", "keys, A#"}) {
        const QString text = QString::fromUtf8(typed);
        // The right side strips the typed text directly, the left side strips it after composing.
        // They agree only if cleanText removes exactly what composePrompt added and treats the
        // rest the way the composer does.
        EXPECT_EQ(SoundLibrary::cleanText(composePrompt(text, std::nullopt, 120)),
                  removeTempoAndKeyNames(text))
            << typed;
    }
}

// A sound folder of its own for each test; the time of storing is fixed.
class SoundLibraryTest : public ::testing::Test {
protected:
    // The order of these three members matters, since members are initialised in the order of
    // declaration: folder is built from dir, and library from folder. On destruction dir goes last
    // and removes the files that the test made below it.
    QTemporaryDir dir;
    // Only the path is set here; the folder itself is not made. Tests that store through the
    // library therefore also check that it creates the missing folders.
    QString folder = dir.filePath(QStringLiteral("Documents/Quorvel"));
    SoundLibrary library{folder, [] { return storedAt; }};

    QString inFolder(const QString& name) const { return QDir(folder).filePath(name); }
    // Places a file beside the sound folder rather than in it, so a test's input files do not turn
    // up in folderEntries.
    QString inDir(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Hidden entries are included so that a temporary file with a leading dot would be noticed. A
    // folder that does not exist gives an empty list, so an expectation of emptiness holds whether
    // or not the folder was made. Sorting by name puts a sound's .json before its .wav.
    QStringList folderEntries() const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // A stem with 0.5 s of silence at each end of 1 s of sound.
    QUrl stemWithSilence() const {
        // Two channels of 16000 frames at 8000 frames per second make 2 s. Frames 4000 up to 11999
        // are then raised to 0.25, and the trim positions expected by the tests are counted from
        // these two.
        AudioData audio = AudioData::constant(8000, 2, 16000);
        for (auto& samples : audio.channels)
            std::fill(samples.begin() + 4000, samples.begin() + 12000, 0.25f);
        // Repeated calls write the same path again, so a test that stores several times gets an
        // identical download for each run.
        writeAudio(inDir("stem.wav"), audio);
        return QUrl::fromLocalFile(inDir("stem.wav"));
    }
    // An audio file and its sidecar in the sound folder.
    void addSound(const QString& name, const QByteArray& sidecar) const {
        // The audio file holds just the word "audio", which no decoder would accept. Sounds made
        // this way can still be listed, so listing must go by file name and sidecar and not open
        // the audio.
        QDir().mkpath(folder);
        writeBytes(inFolder(name), "audio");
        // The sidecar's name is cut at the last dot, so ".hidden.wav" pairs with ".hidden.json".
        // Two sounds that differ only in their extension would share, and here overwrite, one
        // sidecar.
        writeBytes(inFolder(name.left(name.lastIndexOf(u'.')) + QStringLiteral(".json")), sidecar);
    }
    // Holds just a prompt and an owner, which is enough for a sound to be listed; the remaining
    // fields of the record then count as unknown.
    static QByteArray sidecarOf(const QString& email, const QString& prompt = QStringLiteral("x")) {
        return QJsonDocument(QJsonObject{{QStringLiteral("prompt"), prompt},
                                         {QStringLiteral("user_email"), email}})
            .toJson();
    }
    static QStringList fileNames(const QList<AudioFile>& records) {
        QStringList names;
        for (const AudioFile& record : records)
            names.append(record.fileName);
        return names;
    }
};

TEST_F(SoundLibraryTest, StoresTheTrimmedStemWithItsSidecar) {
    const CapturedDiagnostics diagnostics;
    const auto record = library.saveSingleStemFile(
        stemWithSilence(), QStringLiteral("deep house, F#m, 124 bpm"), StemType::drums, user);

    ASSERT_TRUE(record);
    const QString base = QStringLiteral("deep-house_drums_2024-05-01_14-03-22");
    EXPECT_EQ(folderEntries(),
              QStringList({base + QStringLiteral(".json"), base + QStringLiteral(".wav")}))
        << "the folder is made, and no temporary file stays";
    EXPECT_EQ(record->url, QUrl::fromLocalFile(inFolder(base + QStringLiteral(".wav"))));
    EXPECT_EQ(record->fileName, base + QStringLiteral(".wav"));
    EXPECT_EQ(record->prompt, QStringLiteral("deep house - Drums"));
    EXPECT_EQ(record->createdAt, storedAt);
    EXPECT_FALSE(record->stems);
    EXPECT_EQ(record->bpm, 124);
    EXPECT_EQ(record->key, QStringLiteral("F#m"));
    EXPECT_EQ(record->userEmail, user);

    const QByteArray json = fileBytes(inFolder(base + QStringLiteral(".json")));
    EXPECT_FALSE(json.contains('\n')) << "compact JSON";
    // The sound covers frames 4000 to 11999 at 8000 frames per second. The lead of 10 ms is 80
    // frames, so the trim starts at 3920; the tail of 50 ms is 400 frames after frame 11999, so
    // the exclusive end is 12399. Comparing whole objects also fails on an extra key, and does not
    // depend on key order.
    EXPECT_EQ(QJsonDocument::fromJson(json).object(),
              (QJsonObject{{QStringLiteral("prompt"), QStringLiteral("deep house, F#m, 124 bpm")},
                           {QStringLiteral("stem_type"), QStringLiteral("drums")},
                           {QStringLiteral("display_prompt"), QStringLiteral("deep house - Drums")},
                           {QStringLiteral("bpm"), 124},
                           {QStringLiteral("key"), QStringLiteral("F#m")},
                           {QStringLiteral("user_email"), user},
                           {QStringLiteral("source_frames"), 16000},
                           {QStringLiteral("sample_rate"), 8000},
                           {QStringLiteral("trim_start_frames"), 4000 - 80},
                           {QStringLiteral("trim_end_frames"), 12000 + 399},
                           {QStringLiteral("app_version"), QStringLiteral(QUORVEL_VERSION)}}));

    const auto stored = readAudio(record->url.toLocalFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->format, floatWavFormat());
    // 10 ms before the first loud frame, 50 ms after the last, end exclusive.
    EXPECT_EQ(stored->audio.frames(), 80 + 8000 + 399);
    // The kept 8479 frames are 1.06 s, shown as 1.1s. In front 3920 frames or 0.49 s go, at the
    // end 3601 frames or 0.45 s, and both round to 0.5s.
    EXPECT_EQ(diagnostics.lines(),
              QStringList(QStringLiteral(
                  "Trimming audio: 2.0s -> 1.1s (removed 0.5s from start, 0.5s from end)")));
}

TEST_F(SoundLibraryTest, WritesNullForWhatIsUnknown) {
    const CapturedDiagnostics diagnostics;
    const auto record = library.saveSingleStemFile(stemWithSilence(), QStringLiteral("rain"),
                                                   StemType::other, std::nullopt);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->userEmail);
    const QJsonObject sidecar =
        QJsonDocument::fromJson(
            fileBytes(inFolder(QStringLiteral("rain_other_2024-05-01_14-03-22.json"))))
            .object();
    // The count matters as well as the nulls below: value() on a missing key gives Undefined, and
    // isNull() is false for that, so an unknown value has to be written as an explicit null and
    // not left out.
    EXPECT_EQ(sidecar.size(), 6 + 5) << "the six basic keys, then the store's provenance";
    for (const char* key : {"bpm", "key", "user_email"})
        EXPECT_TRUE(sidecar.value(QLatin1StringView(key)).isNull()) << key;
}

// A refused download must leave three traces in agreement: no record, an untouched sound folder,
// and one log line carrying the same cause that the caller receives through the context.
TEST_F(SoundLibraryTest, RefusesADownloadThatIsNotAudio) {
    // An error page answered 200, a bare WAV header, nothing at all.
    QByteArray header("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0"
                      "\x10\0data\0\0\0\0",
                      44);
    // The "missing" entry has no bytes, so no file is written for it and the URL points at
    // nothing. The header needs its explicit length of 44, since it contains zero bytes at which a
    // plain C string would end.
    const QList<std::pair<const char*, std::optional<QByteArray>>> downloads = {
        {"page", QByteArray("<html><body>Service Unavailable</body></html>")},
        {"header", header},
        {"missing", std::nullopt},
    };
    for (const auto& [name, bytes] : downloads) {
        SCOPED_TRACE(name);
        const QString path = inDir(name);
        if (bytes)
            writeBytes(path, *bytes);
        // Made afresh in each round, so the single expected line cannot be confused with one from
        // an earlier download.
        const CapturedDiagnostics diagnostics;
        QString cause;
        SoundLibrary::StoreContext context;
        // The store writes its reason into the string this points to, so cause has to outlive the
        // call.
        context.failure = &cause;
        EXPECT_FALSE(library.saveSingleStemFile(QUrl::fromLocalFile(path), QStringLiteral("rain"),
                                                StemType::vocals, user, context));
        EXPECT_TRUE(folderEntries().isEmpty()) << folderEntries().join(u' ').toStdString();
        EXPECT_TRUE(cause.startsWith(QStringLiteral("the download is not readable audio")))
            << cause.toStdString();
        EXPECT_EQ(diagnostics.lines(),
                  QStringList(QStringLiteral("Error saving stem file: ") + cause));
    }
}

TEST_F(SoundLibraryTest, NeverReplacesAStoredSound) {
    // Two runs of the same prompt in the same second, and a stray sidecar of the third name.
    QDir().mkpath(folder);
    // This sidecar has no audio file beside it, so a check for a free .wav name alone would choose
    // "-3" and overwrite it.
    writeBytes(inFolder(QStringLiteral("rain_bass_2024-05-01_14-03-22-3.json")), "{}");
    QStringList names;
    for (int run = 0; run < 3; ++run) {
        const auto record = library.saveSingleStemFile(stemWithSilence(), QStringLiteral("rain"),
                                                       StemType::bass, user);
        ASSERT_TRUE(record);
        names.append(record->fileName);
    }
    // The first run takes the plain name and the second finds it used and takes "-2". The third
    // passes over "-2" and also "-3", whose .json exists, and ends at "-4": a name is free only
    // when both files of the pair are.
    EXPECT_EQ(names, (QStringList{QStringLiteral("rain_bass_2024-05-01_14-03-22.wav"),
                                  QStringLiteral("rain_bass_2024-05-01_14-03-22-2.wav"),
                                  QStringLiteral("rain_bass_2024-05-01_14-03-22-4.wav")}));
    for (const QString& name : names) {
        EXPECT_TRUE(QFile::exists(inFolder(name.chopped(4) + QStringLiteral(".json"))))
            << name.toStdString();
    }
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("rain_bass_2024-05-01_14-03-22-3.json"))), "{}");
    // Three audio files, their three sidecars and the stray one make seven.
    EXPECT_EQ(folderEntries().size(), 7) << "no temporary file stays";
}

// Three sounds pass: the extension is matched without regard to case, mp3 counts, and a hidden
// file is listed. The others fail on one point each: an extension that is not listed, another
// owner, an address differing in letter case, a null owner, JSON that breaks off, an array in
// place of an object, no sidecar, and a folder named like a sound.
TEST_F(SoundLibraryTest, ListsOnlyTheSignedInUsersAudioFiles) {
    addSound(QStringLiteral("a.WAV"), sidecarOf(user));
    addSound(QStringLiteral("b.mp3"), sidecarOf(user));
    addSound(QStringLiteral(".hidden.wav"), sidecarOf(user));
    addSound(QStringLiteral("c.m4a"), sidecarOf(user));
    addSound(QStringLiteral("d.wav"), sidecarOf(QStringLiteral("bo@example.com")));
    addSound(QStringLiteral("e.wav"), sidecarOf(user.toUpper()));
    addSound(QStringLiteral("f.wav"), R"({"prompt":"x","user_email":null})");
    addSound(QStringLiteral("g.wav"), R"({"prompt":"x","user_email":)");
    addSound(QStringLiteral("h.wav"), R"(["ana@example.com"])");
    writeBytes(inFolder(QStringLiteral("no-sidecar.wav")), "audio");
    QDir().mkpath(inFolder(QStringLiteral("folder.wav")));
    writeBytes(inFolder(QStringLiteral("folder.json")), sidecarOf(user));

    const CapturedDiagnostics diagnostics;
    const auto records = library.loadSavedFiles(user);
    ASSERT_TRUE(records);
    // Sorted before comparing, because the list is ordered by creation time and files made this
    // quickly can come in any order.
    QStringList names = fileNames(*records);
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral(".hidden.wav"), QStringLiteral("a.WAV"),
                                  QStringLiteral("b.mp3")}));
    // Sounds of others and unreadable JSON are passed over without a message, unlike the special
    // files in SkipsSidecarsThatAreNoSmallRegularFiles, which get a line each.
    EXPECT_TRUE(diagnostics.lines().isEmpty());
    // Without a user the result is an empty list and not a failure. The sound f.wav, whose owner
    // is null, must not match the absent user either.
    const auto nobodys = library.loadSavedFiles(std::nullopt);
    ASSERT_TRUE(nobodys);
    EXPECT_TRUE(nobodys->isEmpty()) << "nobody signed in";
}

// Text that every listed record holds alike is held once: the user's address, the stem type
// and the generation the stems of one run share.
TEST_F(SoundLibraryTest, ListedRecordsShareTheTextTheyHoldAlike) {
    const auto sidecar = [&](const char* stem, const char* generation) {
        return QJsonDocument(QJsonObject{{QStringLiteral("prompt"), QStringLiteral("dub - Drums")},
                                         {QStringLiteral("user_email"), user},
                                         {QStringLiteral("stem_type"), QString::fromLatin1(stem)},
                                         {QStringLiteral("prediction_ids"),
                                          QJsonObject{{QStringLiteral("generation"),
                                                       QString::fromLatin1(generation)}}}})
            .toJson();
    };
    addSound(QStringLiteral("a.wav"), sidecar("drums", "gen-1"));
    addSound(QStringLiteral("b.wav"), sidecar("drums", "gen-1"));
    const auto records = library.loadSavedFiles(user);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2);
    const AudioFile& a = records->at(0);
    const AudioFile& b = records->at(1);
    // Needed before the dereferences below, since reading an empty optional is undefined.
    ASSERT_TRUE(a.userEmail && b.userEmail && a.stemType && b.stemType && a.generationId &&
                b.generationId);
    EXPECT_EQ(*a.generationId, QStringLiteral("gen-1"));
    // One storage each (a literal's has no header to compare, so the characters are).
    EXPECT_EQ(a.userEmail->constData(), b.userEmail->constData());
    // constData() gives pointers, so this compares addresses: two equal strings in separate
    // allocations would fail here.
    EXPECT_EQ(a.stemType->constData(), b.stemType->constData());
    EXPECT_EQ(a.generationId->constData(), b.generationId->constData());
}

// A sidecar that is a device, a FIFO or a huge file is skipped with one line, and the other
// sounds are listed.
TEST_F(SoundLibraryTest, SkipsSidecarsThatAreNoSmallRegularFiles) {
    addSound(QStringLiteral("a.wav"), sidecarOf(user));
    writeBytes(inFolder(QStringLiteral("zero.wav")), "audio");
    // Reading this device never reaches an end, so a loader that read the sidecar to its end would
    // not come back.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), inFolder(QStringLiteral("zero.json"))));
    writeBytes(inFolder(QStringLiteral("fifo.wav")), "audio");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The kind of file therefore has to be known before a blocking open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inFolder(QStringLiteral("fifo.json"))).constData(), 0600),
              0);
    writeBytes(inFolder(QStringLiteral("huge.wav")), "audio");
    QFile huge(inFolder(QStringLiteral("huge.json")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The cast comes first because 2 << 30 does not fit in a 32-bit int. The size is 2 GiB.
    ASSERT_TRUE(huge.resize(qint64(2) << 30)); // sparse: no room taken on disk
    huge.close();

    const CapturedDiagnostics diagnostics;
    const auto records = library.loadSavedFiles(user);
    ASSERT_TRUE(records);
    EXPECT_EQ(fileNames(*records), QStringList{QStringLiteral("a.wav")});
    const QStringList lines = diagnostics.lines();
    // One line for each of the three skipped sidecars, and none for a.wav, which shows that the
    // loader carries on after a skip.
    EXPECT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(u"Skipping sidecar ")) << line.toStdString();
}

// The record built from one sidecar of the signed-in user.
struct SidecarCase {
    // A fragment without braces: the test puts the owner and a comma in front and the closing
    // brace behind. It must not be empty, or the trailing comma would make the JSON invalid and
    // the sound would not be listed.
    const char* json;
    const char* prompt;
    std::optional<qint64> bpm;
    std::optional<QString> key;
    // Cases that leave this out get nullopt and thereby demand a record with no stems at all.
    std::optional<QString> vocals; // the stems, when present, name only a vocals file here
};

// Takes the parameter through WithParamInterface because SoundLibraryTest is already a googletest
// fixture; TestWithParam would bring in a second Test base.
class SidecarReading : public SoundLibraryTest,
                       public ::testing::WithParamInterface<SidecarCase> {};

TEST_P(SidecarReading, BuildsTheRecord) {
    const SidecarCase& c = GetParam();
    addSound(QStringLiteral("sound.wav"),
             QByteArray(R"({"user_email":"ana@example.com",)") + c.json + '}');
    const auto records = library.loadSavedFiles(user);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1);
    const AudioFile& record = records->first();
    EXPECT_EQ(record.prompt, QString::fromUtf8(c.prompt));
    EXPECT_EQ(record.bpm, c.bpm);
    EXPECT_EQ(record.key, c.key);
    EXPECT_EQ(record.userEmail, user);
    EXPECT_EQ(record.url, QUrl::fromLocalFile(inFolder(QStringLiteral("sound.wav"))));
    EXPECT_EQ(record.fileName, QStringLiteral("sound.wav"));
    if (c.vocals) {
        ASSERT_TRUE(record.stems);
        EXPECT_EQ(record.stems->vocals, QUrl::fromLocalFile(*c.vocals));
        // An empty path, as in "drums":"", counts as no stem and does not disturb the vocals
        // beside it.
        EXPECT_FALSE(record.stems->drums || record.stems->bass || record.stems->other);
    } else {
        EXPECT_FALSE(record.stems);
    }
}

// A stored tempo counts when it is a whole number, so 90.0 gives 90, while 90.5 and the text "90"
// are ignored and the prompt's 80 is used. A stored key is taken as it stands, even "H", but a
// number is not. One stem with a value that is no text discards the whole stems object, including
// a good vocals path; an unknown stem name with nothing valid beside it gives no stems.
INSTANTIATE_TEST_SUITE_P(
    Cases, SidecarReading,
    ::testing::Values(
        SidecarCase{R"("prompt":"deep house, F#m, 124 bpm","display_prompt":"deep house - Bass",
                     "bpm":124,"key":"F#m")",
                    "deep house - Bass", 124, QStringLiteral("F#m")},
        // Missing tempo and key are read from the full prompt (longest key names first),
        // never from the display prompt.
        SidecarCase{R"("prompt":"ambient, C#m, 75 bpm","display_prompt":"x, Am, 99 bpm",
                     "bpm":null,"key":null)",
                    "x, Am, 99 bpm", 75, QStringLiteral("C#m")},
        SidecarCase{R"("prompt":"ambient, 75 bpm")", "ambient, 75 bpm", 75, std::nullopt},
        SidecarCase{R"("display_prompt":"only shown, 75 bpm")", "only shown, 75 bpm", std::nullopt,
                    std::nullopt},
        SidecarCase{R"("bpm":90,"key":"H")", "", 90, QStringLiteral("H")},
        SidecarCase{R"("bpm":90.0)", "", 90, std::nullopt},
        SidecarCase{R"("prompt":"x, 80 bpm","bpm":90.5,"key":7)", "x, 80 bpm", 80, std::nullopt},
        SidecarCase{R"("prompt":"x, 80 bpm","bpm":"90")", "x, 80 bpm", 80, std::nullopt},
        SidecarCase{R"("prompt":3,"display_prompt":false)", "", std::nullopt, std::nullopt},
        SidecarCase{R"("stems":{"vocals":"\/tmp\/v.wav","drums":""})", "", std::nullopt,
                    std::nullopt, QStringLiteral("/tmp/v.wav")},
        SidecarCase{R"("stems":{"vocals":"/tmp/v.wav","drums":1})", "", std::nullopt, std::nullopt},
        SidecarCase{R"("stems":{"drums":"","piano":"/tmp/p.wav"})", "", std::nullopt,
                    std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(SoundSidecarProvenance, ReadsBackWhatItWritesAndOldSidecarsAsBefore) {
    // Left without its closing brace so that further keys can be appended; each use adds the brace
    // itself.
    const QByteArray basic =
        R"({"prompt":"deep house, 124 bpm","stem_type":"bass","display_prompt":"deep house - Bass",)"
        R"("bpm":124,"key":null,"user_email":"a@b.c")";
    const QByteArray full =
        basic + R"(,"model":"google/lyria-2","official":true,"separation_model":"ryan5453/demucs",)"
                R"("separation_model_version":"5a7041cc","prediction_ids":{"generation":"g1",)"
                R"("separation":"s1"},"trim_start_frames":480,"trim_end_frames":1440000,)"
                R"("source_frames":1440000,"sample_rate":48000,"app_version":"0.1.0",)"
                R"("detected_bpm":123.7,"loop_bars":14,"time_ratio":0.9976})";

    const auto old = SoundSidecar::parse(basic + '}');
    const auto rich = SoundSidecar::parse(full);
    ASSERT_TRUE(old && rich);
    // A sidecar without provenance keys must parse to the default value, so that writing it again
    // can tell there is nothing to add.
    EXPECT_EQ(old->provenance, SoundProvenance{});
    EXPECT_EQ(QJsonDocument::fromJson(old->toJson()).object(),
              QJsonDocument::fromJson(basic + '}').object())
        << "an old sidecar gains no keys";
    // The provenance keys leave the six basic ones as they were.
    EXPECT_EQ(rich->prompt, old->prompt);
    EXPECT_EQ(rich->bpm, old->bpm);
    EXPECT_EQ(rich->userEmail, old->userEmail);
    EXPECT_EQ(rich->provenance.detectedBpm, 123.7);
    EXPECT_EQ(rich->provenance.separationPrediction, QStringLiteral("s1"));
    EXPECT_EQ(rich->provenance.loopBars, 14);
    // The round trip covers the added keys in one comparison: a key that is parsed but not
    // written, or the reverse, makes the objects differ.
    EXPECT_EQ(QJsonDocument::fromJson(rich->toJson()).object(),
              QJsonDocument::fromJson(full).object());

    // Values of the wrong type count as absent.
    const auto odd = SoundSidecar::parse(
        basic + R"(,"detected_bpm":"124","loop_bars":2.5,"official":1,"prediction_ids":["g"]})");
    ASSERT_TRUE(odd);
    // The text "124", the fraction 2.5 for a count, the number 1 for a flag and an array for the
    // id object are each dropped, yet the sidecar still parses and its basic tempo stays readable.
    EXPECT_EQ(odd->provenance, SoundProvenance{});
    EXPECT_EQ(odd->bpm, 124);
}

TEST_F(SoundLibraryTest, ListsNewestFirstKeepingTheFolderOrderForEqualTimes) {
    const QStringList names = {QStringLiteral("n1.wav"), QStringLiteral("n2.wav"),
                               QStringLiteral("n3.wav"), QStringLiteral("n4.wav"),
                               QStringLiteral("n5.wav"), QStringLiteral("n6.wav")};
    for (const QString& name : names)
        addSound(name, sidecarOf(user));
    // n2 and n5 are newest, n3 oldest; the rest share one time.
    const auto times = [&](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        const int minutes = name == QStringLiteral("n2.wav") || name == QStringLiteral("n5.wav")
                                ? 10
                                : (name == QStringLiteral("n3.wav") ? 0 : 5);
        return storedAt.addSecs(60 * minutes);
    };
    // The third argument replaces the creation times read from the file system, which a test
    // cannot set to chosen values. The clock is left empty because nothing is stored through this
    // library.
    const SoundLibrary fixedTimes(folder, {}, times);
    // The order in which the file system lists the folder.
    QStringList listed =
        QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Unsorted);
    const auto records = fixedTimes.loadSavedFiles(user);
    ASSERT_TRUE(records);
    QStringList expected;
    // Builds by hand what a stable sort gives: for each time, newest first, the names in directory
    // order. That is n2 and n5, then n1, n4 and n6, then n3, with the order inside a group left to
    // the folder.
    for (const int minutes : {10, 5, 0}) {
        for (const QString& name : std::as_const(listed)) {
            // secsTo is negative when the argument lies earlier, so a file 10 minutes after
            // storedAt gives -600.
            if (times(name).secsTo(storedAt) == -60 * minutes)
                expected.append(name);
        }
    }
    EXPECT_EQ(fileNames(*records), expected);
}

TEST_F(SoundLibraryTest, ListsWhatItStoredWithTheFilesCreationTime) {
    // A second of slack on both sides, because file timestamps can be coarser than the clock read
    // here.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const SoundLibrary realClock(folder);
    const auto saved = realClock.saveSingleStemFile(
        stemWithSilence(), QStringLiteral("lofi, Chill vibes, Dm, 90 bpm"), StemType::vocals, user);
    ASSERT_TRUE(saved);
    const auto records = realClock.loadSavedFiles(user);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1);
    const AudioFile& listed = records->first();
    EXPECT_NE(listed.id, saved->id) << "a fresh id on every load";
    EXPECT_EQ(listed.url, saved->url);
    EXPECT_EQ(listed.fileName, saved->fileName);
    // The listed record is rebuilt from the sidecar, so the title, tempo and key checked here have
    // been through a write and a read.
    EXPECT_EQ(listed.prompt, QStringLiteral("lofi, Chill vibes - Vocals"));
    EXPECT_EQ(listed.bpm, 90);
    EXPECT_EQ(listed.key, QStringLiteral("Dm"));
    EXPECT_GE(listed.createdAt, before);
    EXPECT_LE(listed.createdAt, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(SoundLibraryTest, ReportsAFolderThatCannotBeListed) {
    // A plain file stands where the parent folder would have to be, so the sound folder can be
    // neither created nor listed. This works for a privileged user too, whom missing permissions
    // would not stop.
    writeBytes(inDir("file"), "in the way");
    const SoundLibrary blocked(inDir("file") + QStringLiteral("/Quorvel"));
    blocked.setupSavedDirectory();
    // Made after setupSavedDirectory, so the one line expected below belongs to loadSavedFiles.
    const CapturedDiagnostics diagnostics;
    // An empty optional means that the folder could not be read, which a caller can tell apart
    // from an empty list.
    EXPECT_FALSE(blocked.loadSavedFiles(user));
    const QStringList lines = diagnostics.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Error loading saved files: ")));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("Not a directory")));
}

TEST_F(SoundLibraryTest, DeletesTheAudioFileAndItsSidecar) {
    addSound(QStringLiteral("gone.wav"), sidecarOf(user));
    addSound(QStringLiteral("kept.wav"), sidecarOf(user));
    const auto records = library.loadSavedFiles(user);
    ASSERT_TRUE(records);
    const CapturedDiagnostics diagnostics;
    for (const AudioFile& record : *records) {
        if (record.fileName == QStringLiteral("gone.wav")) {
            library.deleteAudioFile(record);
            library.deleteAudioFile(record); // already gone: nothing to say
        }
    }
    // A placeholder record has no file behind its URL. Deleting it must leave the folder alone and
    // log nothing.
    library.deleteAudioFile(AudioFile{QUuid::createUuid(), QUrl::fromLocalFile(QString()),
                                      QStringLiteral("placeholder"), storedAt,
                                      QStringLiteral("processing...")});
    EXPECT_EQ(folderEntries(),
              QStringList({QStringLiteral("kept.json"), QStringLiteral("kept.wav")}));
    EXPECT_TRUE(diagnostics.lines().isEmpty());
}

TEST_F(SoundLibraryTest, ReportsFilesThatCannotBeDeleted) {
    // Non-empty folders stand where the audio file and the sidecar are.
    QDir().mkpath(inFolder(QStringLiteral("stuck.wav/x")));
    QDir().mkpath(inFolder(QStringLiteral("stuck.json/x")));
    const CapturedDiagnostics diagnostics;
    library.deleteAudioFile(AudioFile{QUuid::createUuid(),
                                      QUrl::fromLocalFile(inFolder(QStringLiteral("stuck.wav"))),
                                      QString(), storedAt, QStringLiteral("stuck.wav")});
    const QStringList lines = diagnostics.lines();
    // Two lines show that a failure on the audio file does not stop the attempt on the sidecar.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error deleting audio file: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Error deleting metadata file: ")));
}

// Deleting moves both files to the user's trash; putting them back restores both exactly,
// drops their trash entries, and never covers a file that took their place.
TEST_F(SoundLibraryTest, TrashedSoundsComeBackWhole) {
    addSound(QStringLiteral("a.wav"), sidecarOf(user));
    const QByteArray audioBytes = fileBytes(inFolder(QStringLiteral("a.wav")));
    const QByteArray sidecarBytes = fileBytes(inFolder(QStringLiteral("a.json")));
    const auto records = library.loadSavedFiles(user);
    ASSERT_TRUE(records && records->size() == 1);
    // A copy that stays usable throughout, since a restored sound returns to the same path and can
    // be trashed again with the same record.
    const AudioFile record = records->first();
    // The home trash of the desktop: files/ holds the content and info/ a .trashinfo entry of the
    // same name. The emptiness checks below count whatever lies there, so the test needs a data
    // location whose trash starts out empty.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash");

    std::optional<TrashedSound> trashed = library.trashAudioFile(record);
    ASSERT_TRUE(trashed);
    EXPECT_TRUE(folderEntries().isEmpty());
    EXPECT_EQ(fileBytes(trashed->audioInTrash), audioBytes);
    EXPECT_EQ(fileBytes(trashed->sidecarInTrash), sidecarBytes);
    EXPECT_TRUE(trashed->audioInTrash.startsWith(trash + QStringLiteral("/files/")))
        << trashed->audioInTrash.toStdString();
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/") +
                              QFileInfo(trashed->audioInTrash).fileName() +
                              QStringLiteral(".trashinfo")));
    ASSERT_TRUE(library.restoreAudioFile(*trashed));
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("a.wav"))), audioBytes);
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("a.json"))), sidecarBytes);
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    // An entry left behind would refer to a file that is no longer in the trash.
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
    EXPECT_EQ(fileNames(*library.loadSavedFiles(user)), QStringList{QStringLiteral("a.wav")});

    // A new file of the name stands there now: nothing is put back over it.
    trashed = library.trashAudioFile(record);
    ASSERT_TRUE(trashed);
    writeBytes(inFolder(QStringLiteral("a.wav")), "newer");
    const CapturedDiagnostics diagnostics;
    EXPECT_FALSE(library.restoreAudioFile(*trashed));
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("a.wav"))), QByteArray("newer"));
    // Restoring works on the pair as a whole. The sidecar's own place is free, but putting it back
    // alone would attach the old details to the newer audio file.
    EXPECT_FALSE(QFile::exists(inFolder(QStringLiteral("a.json"))));
    EXPECT_EQ(fileBytes(trashed->audioInTrash), audioBytes);
    EXPECT_EQ(fileBytes(trashed->sidecarInTrash), sidecarBytes);
    ASSERT_EQ(diagnostics.lines().size(), 1);
    EXPECT_TRUE(diagnostics.lines()[0].startsWith(u"Error restoring audio file: "));
    // Both stay in the trash with their entries, so the desktop can still put them back.
    for (const QString& inTrash : {trashed->audioInTrash, trashed->sidecarInTrash}) {
        EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/") + QFileInfo(inTrash).fileName() +
                                  QStringLiteral(".trashinfo")))
            << inTrash.toStdString();
    }
    // Once the place is free again, both come back and their entries go.
    QFile::remove(inFolder(QStringLiteral("a.wav")));
    // The same TrashedSound serves again, so a refused restore must not have used up or changed
    // what it refers to.
    ASSERT_TRUE(library.restoreAudioFile(*trashed));
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("a.json"))), sidecarBytes);
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());

    // The placeholder of a run has no files.
    EXPECT_FALSE(library.trashAudioFile(AudioFile{QUuid::createUuid(), QUrl(), QStringLiteral("x"),
                                                  storedAt, QStringLiteral("processing...")}));
}

TEST(SoundLibraryFolder, IsQuorvelInTheDocumentsFolder) {
    // Expects a folder literally called Documents under the home folder, so a library that
    // followed a renamed or moved documents folder would fail here on such a system.
    EXPECT_EQ(SoundLibrary().folder(), QDir::home().filePath(QStringLiteral("Documents/Quorvel")));
}

} // namespace
