/*
 * Drives the real signed-in screen with scripted input and saves what it paints as PNG images. A
 * temporary home and the address of a fake auth server go into the environment first, because the
 * view models built afterwards depend on them. After sign-in, two screens are built one after the
 * other on the same library and runs: one before any sound is stored, one after three are stored
 * and listed. A failed image save is remembered while the remaining images are still attempted,
 * whereas a failed sign-in ends the function at once.
 */
#include "ComposerPreview.h"

#include "accounts/AuthenticationViewModel.h"
#include "app/SignedInScreen.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/GenerationRuns.h"
#include "core/SoundLibrary.h"
#include "core/SoundLibraryModel.h"
#include "fakes/FakeAuthServer.h"
#include "platform/AudioWriter.h"
#include "platform/AwaitFuture.h"
#include "platform/SampleBuffer.h"
#include "services/DefaultGeneratorModel.h"
#include "ui/composer/ContentView.h"
#include "ui/composer/KeyButton.h"
#include "ui/composer/KeySection.h"
#include "ui/composer/PartsSection.h"
#include "ui/composer/PromptEditor.h"
#include "ui/composer/PromptInputSection.h"
#include "ui/composer/StemSelectionButton.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <optional>

namespace quorvel::preview {

namespace {

const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("preview-password");

// Environment variables set for the preview's lifetime and restored afterwards.
class Environment {
public:
    // Keeps the pointer `name`, not a copy of the text, so it must outlive this object; string
    // literals do.
    void set(const char* name, const QByteArray& value) {
        m_saved.append(
            {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, value);
    }
    // Restores in reverse order, so a variable set twice ends with the value it had before the
    // first call.
    ~Environment() {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    // An empty optional marks a variable that did not exist, which is removed again rather than
    // left as an empty string.
    QList<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// A second of a quiet tone, stored as a sound of the signed-in user.
void storeSound(const QString& folder, const QString& prompt, StemType stem) {
    const QString path = QDir(folder).filePath(QStringLiteral("source.wav"));
    {
        platform::SampleBuffer buffer(1, 48000);
        buffer.setFrameLength(48000);
        // A square wave: the sign flips every 50 frames, so a period is 100 frames and the pitch
        // 48000 / 100 = 480 Hz.
        for (qint64 i = 0; i < 48000; ++i)
            buffer.channel(0)[i] = 0.2f * ((i / 50) % 2 == 0 ? 1.0f : -1.0f);
        platform::AudioWriter writer(path, 48000, 1);
        writer.write(buffer, 0, 48000);
        // Closed before the library is handed the path, so that it finds a finished file.
        writer.close();
    }
    SoundLibrary().saveSingleStemFile(QUrl::fromLocalFile(path), prompt, stem, email);
    // The source has a fixed name in the library's own folder, so it goes before the next call
    // reuses the name and before the library is listed.
    QFile::remove(path);
}

// Renders after the layouts have settled, without running anything else queued (a run's
// end, for one).
bool write(QWidget& screen, const QString& folder, const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    bool ok = true;
    for (const int scale : {1, 2}) {
        // The pixel size grows with the scale while the ratio keeps the logical size: 1440 x 900
        // at scale 2 gives 2880 x 1800 pixels showing the same layout.
        QImage image(screen.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A new QImage holds uninitialised pixels, which would show wherever the screen paints
        // nothing.
        image.fill(Qt::transparent);
        screen.render(&image);
        const QString path = QDir(folder).filePath(name + QStringLiteral("@%1x.png").arg(scale));
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    return ok;
}

void click(QWidget* widget, const QPointF& at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.toPoint());
}

} // namespace

int writeComposerScreens(const QString& folder) {
    QDir().mkpath(folder);
    QTemporaryDir home;
    // Declared after `home`, so it is destroyed first and the variables are restored before the
    // folder is deleted.
    Environment environment;
    const QByteArray root = home.path().toUtf8();
    environment.set("HOME", root);
    environment.set("XDG_CONFIG_HOME", root + "/.config");
    environment.set("XDG_DATA_HOME", root + "/.local/share");
    environment.set("XDG_CACHE_HOME", root + "/.cache");

    fakes::FakeAuthOptions options;
    options.passwordIterations = 1000;
    fakes::FakeAuthServer service(options);
    environment.set("SUPABASE_URL", service.start().toUtf8());
    environment.set("SUPABASE_ANON_KEY", "preview-key");
    service.addUser(email, password);

    AuthenticationViewModel auth;
    // Waits only while the check is running; after its signal has gone out, nothing would end the
    // loop.
    if (auth.isCheckingSession()) {
        QEventLoop loop;
        QObject::connect(&auth, &AuthenticationViewModel::sessionCheckFinished, &loop,
                         &QEventLoop::quit);
        loop.exec();
    }
    // A value here is the failure message; an empty optional means success.
    if (const auto failure = platform::awaitFuture(auth.signIn(email, password))) {
        std::fprintf(stderr, "preview sign-in failed: %s\n", qPrintable(*failure));
        return -1;
    }

    bool ok = true;
    int written = 0;
    // The library and runs every window of the application shares.
    SoundLibraryModel library;
    GenerationRuns runs(defaultRunServices(), library);
    {
        SignedInScreen screen(auth, library, runs);
        screen.setAttribute(Qt::WA_DontShowOnScreen);
        screen.resize(SignedInScreen::minimumWidth, SignedInScreen::minimumHeight);
        screen.show();
        QApplication::processEvents();
        // `write` stands on the left of `&&` so that it runs even after an earlier failure.
        ok = write(screen, folder, QStringLiteral("composer-minimum")) && ok;
        written += 2;
    }

    SoundLibrary().setupSavedDirectory();
    storeSound(SoundLibrary::defaultFolder(), QStringLiteral("warm rhodes, Am, 92 bpm"),
               StemType::other);
    storeSound(SoundLibrary::defaultFolder(), QStringLiteral("dark techno, F#m, 128 bpm"),
               StemType::drums);
    storeSound(SoundLibrary::defaultFolder(), QStringLiteral("dark techno, F#m, 128 bpm"),
               StemType::bass);
    {
        // Connected before the reload so the signal cannot be missed. It has to arrive while
        // `exec` runs, since a quit before that has no effect.
        QEventLoop listed;
        QObject::connect(&library, &SoundLibraryModel::loaded, &listed, &QEventLoop::quit);
        library.reload();
        listed.exec();
    }
    {
        SignedInScreen screen(auth, library, runs);
        screen.setAttribute(Qt::WA_DontShowOnScreen);
        screen.resize(1440, 900);
        screen.show();
        QApplication::processEvents();
        screen.composer()->promptSection()->editor()->setPlainText(QStringLiteral("dark techno"));
        click(
            screen.composer()->keySection()->button(MusicalKey::fSharpMinor),
            screen.composer()->keySection()->button(MusicalKey::fSharpMinor)->bodyRect().center());
        // Create with no part chosen leaves its message in the error box.
        screen.audioGenerator().generateAudio();
        // Chosen only after the refused Create: with parts already selected, that call would not
        // be refused for lack of one.
        for (const StemType stem : {StemType::drums, StemType::bass}) {
            StemSelectionButton* button = screen.composer()->partsSection()->button(stem);
            click(button, button->bodyRect().center());
        }
        QApplication::processEvents();
        ok = write(screen, folder, QStringLiteral("composer-1440x900")) && ok;
        written += 2;

        // The moment a run starts (it fails at once: the preview has no service key).
        screen.audioGenerator().generateAudio();
        // No processEvents before this picture, as it could deliver the end of the failed run and
        // the starting state would be lost.
        ok = write(screen, folder, QStringLiteral("composer-generating")) && ok;
        written += 2;
    }
    (void)platform::awaitFuture(auth.signOut());
    // Three writes of two images give 6; a single failed save gives -1, even though other images
    // may be on disk.
    return ok ? written : -1;
}

} // namespace quorvel::preview
