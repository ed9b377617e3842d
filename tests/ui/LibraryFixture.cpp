/*
 * Prepares a temporary sound folder for one user and, on demand, the models that list it. The add
 * functions write audio files and their JSON sidecars; the first call to model() signs the user in
 * and waits for the listing, and listModel() builds on that. Sounds belong in the folder before
 * that first call, because the wait for the listing happens only there.
 */
#include "LibraryFixture.h"

#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>

namespace quorvel::test {

namespace {

// Generation and separation are never asked for in these tests.
class NoGeneration : public AudioGenerationClient {
public:
    QUrl generateAudio(const QString&, const std::optional<QString>&, std::stop_token) override {
        return {};
    }
};

class NoSeparation : public StemSeparationClient {
public:
    AudioStems separateAudio(const QUrl&, std::stop_token) override { return {}; }
};

} // namespace

// Big libraries are written and removed far faster in memory, where the system has it.
static QString temporaryTemplate() {
    // QTemporaryDir replaces the XXXXXX with characters that make the name unique.
    const QString memory = QStringLiteral("/dev/shm");
    return QFileInfo(memory).isWritable() ? memory + QStringLiteral("/quorvel-library-XXXXXX")
                                          : QDir::temp().filePath(QStringLiteral("library-XXXXXX"));
}

LibraryFixture::LibraryFixture()
    : m_directory(temporaryTemplate()) {
    QDir().mkpath(folder());
}

// m_directory is declared first and so destroyed last, after the models that use its folder.
LibraryFixture::~LibraryFixture() {
    // The list follows the generator model: it goes first.
    m_listModel.reset();
}

QString LibraryFixture::folder() const {
    return m_directory.filePath(QStringLiteral("Quorvel"));
}

QString LibraryFixture::addSound(const QString& name, double seconds, const QString& prompt) {
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".wav"));
    constexpr int rate = 8000;
    // The cast drops any fraction of a frame: 0.5 seconds give 4000 frames. The loop then writes a
    // sine of 0.3 radians a sample, about 382 Hz at this rate.
    AudioData audio = AudioData::constant(rate, 1, static_cast<qint64>(seconds * rate));
    for (std::size_t i = 0; i < audio.channels[0].size(); ++i)
        audio.channels[0][i] = 0.1f * static_cast<float>(std::sin(i * 0.3));
    writeAudio(path, audio);
    writeSidecar(name, prompt);
    return path;
}

void LibraryFixture::addLinkedSounds(int count) {
    // The shared file lies beside folder(), not in it, so it is not itself one of the sounds.
    const QString shared = m_directory.filePath(QStringLiteral("shared.wav"));
    writeAudio(shared, AudioData::constant(8000, 1, 800));
    for (int i = 0; i < count; ++i) {
        // Padding to five digits, as in sound-00042, makes the names sort by number.
        const QString name = QStringLiteral("sound-%1").arg(i, 5, 10, QLatin1Char('0'));
        QFile::link(shared, QDir(folder()).filePath(name + QStringLiteral(".wav")));
        writeSidecar(name, QStringLiteral("sound %1, Am, %2 bpm").arg(i).arg(60 + i % 140));
    }
}

QString LibraryFixture::addBrokenSound(const QString& name) {
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".wav"));
    writeBytes(path, "not audio at all");
    writeSidecar(name, QString());
    return path;
}

void LibraryFixture::writeSidecar(const QString& base, const QString& prompt) {
    QJsonObject sidecar{{QStringLiteral("user_email"), user},
                        {QStringLiteral("stem_type"), QStringLiteral("drums")}};
    if (!prompt.isEmpty())
        sidecar.insert(QStringLiteral("prompt"), prompt);
    writeBytes(QDir(folder()).filePath(base + QStringLiteral(".json")),
               QJsonDocument(sidecar).toJson(QJsonDocument::Compact));
}

AudioGeneratorViewModel& LibraryFixture::model() {
    if (!m_model) {
        m_model = std::make_unique<AudioGeneratorViewModel>(std::make_shared<NoGeneration>(),
                                                            std::make_shared<NoSeparation>(),
                                                            SoundLibrary(folder()));
        // The spy connects before the sign-in that leads to the listing, so the signal finds it
        // ready. The check below is an EXPECT because ASSERT needs a function that returns void.
        QSignalSpy loaded(m_model.get(), &AudioGeneratorViewModel::savedFilesLoaded);
        m_model->setCurrentUserEmail(user);
        EXPECT_TRUE(loaded.wait(60000));
    }
    return *m_model;
}

AudioFileListModel* LibraryFixture::listModel() {
    if (!m_listModel)
        m_listModel = std::make_unique<AudioFileListModel>(&model());
    return m_listModel.get();
}

} // namespace quorvel::test
