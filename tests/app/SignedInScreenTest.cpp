#include "app/SignedInScreen.h"
#include "Rendering.h"
#include "accounts/AuthenticationViewModel.h"
#include "core/AudioFileListModel.h"
#include "core/AudioGeneratorViewModel.h"
#include "core/GenerationRuns.h"
#include "core/ProjectTempo.h"
#include "core/SoundLibrary.h"
#include "core/SoundLibraryModel.h"
#include "fakes/FakeAuthServer.h"
#include "platform/AwaitFuture.h"
#include "platform/KeyValueStore.h"
#include "player/PlaybackController.h"
#include "player/Player.h"
#include "player/TakeSession.h"
#include "services/DefaultGeneratorModel.h"
#include "support/AudioFixtures.h"
#include "support/Gate.h"
#include "support/ReplicateFixture.h"
#include "support/ScopedEnvironment.h"
#include "ui/composer/ComposerPane.h"
#include "ui/composer/ContentView.h"
#include "ui/composer/CountStepper.h"
#include "ui/composer/CreateButton.h"
#include "ui/composer/CustomBPMSlider.h"
#include "ui/composer/ErrorBox.h"
#include "ui/composer/HeaderBar.h"
#include "ui/composer/KeyButton.h"
#include "ui/composer/KeySection.h"
#include "ui/composer/PartsSection.h"
#include "ui/composer/PromptEditor.h"
#include "ui/composer/PromptInputSection.h"
#include "ui/composer/SignOutButton.h"
#include "ui/composer/StemSelectionButton.h"
#include "ui/composer/TakeSection.h"
#include "ui/composer/TempoSection.h"
#include "ui/kit/OverlayScrollArea.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextLabel.h"
#include "ui/library/AudioCardPainter.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/CardMenu.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryHeader.h"
#include "ui/library/LibraryMessage.h"
#include "ui/library/LibraryPane.h"
#include "ui/library/TakeLaneView.h"
#include "ui/library/TakeView.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace quorvel {
namespace {

const QString ada = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("right-password");

// The screen of a signed-in user, against loopback stand-ins of the auth service and the
// prediction service. A run's first request waits at the gate, so a run stays in progress
// until the test opens it; it then fails with "Error: Failed to get model version: ...".
class SignedInScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(platform::KeyValueStore::standardFilePath());
        QDir(SoundLibrary::defaultFolder()).removeRecursively();
        fakes::FakeAuthOptions options;
        options.passwordIterations = 1000;
        service = std::make_unique<fakes::FakeAuthServer>(options);
        environment.set("SUPABASE_URL", service->start().toUtf8()).set("SUPABASE_ANON_KEY", "k");
        service->addUser(ada, password);
        replicate.server().handle("GET", replicate.api(QStringLiteral("/models/google/lyria-2")),
                                  [opened = gate.opened](const test::RecordedRequest&) {
                                      opened.wait();
                                      return test::LoopbackServer::json(500, "down");
                                  });

        auth = std::make_unique<AuthenticationViewModel>();
        if (auth->isCheckingSession()) {
            QEventLoop loop;
            QObject::connect(auth.get(), &AuthenticationViewModel::sessionCheckFinished, &loop,
                             &QEventLoop::quit);
            loop.exec();
        }
    }

    void signIn() { ASSERT_EQ(platform::awaitFuture(auth->signIn(ada, password)), std::nullopt); }

    // A new screen, shown and settled.
    SignedInScreen& showScreen(QSize size = {SignedInScreen::minimumWidth,
                                             SignedInScreen::minimumHeight}) {
        screen = makeScreen();
        screen->resize(size);
        screen->show();
        QCoreApplication::processEvents();
        return *screen;
    }

    // A screen on the library and runs the application shares between its windows.
    std::unique_ptr<SignedInScreen> makeScreen() {
        if (!library) {
            library = std::make_unique<SoundLibraryModel>();
            runs = std::make_unique<GenerationRuns>(defaultRunServices(), *library);
        }
        return std::make_unique<SignedInScreen>(*auth, *library, *runs);
    }

    AudioGeneratorViewModel& model() { return screen->audioGenerator(); }

    void describe(const QString& text) {
        screen->composer()->promptSection()->editor()->setPlainText(text);
    }
    // Presses part buttons until exactly `stems` are chosen.
    void choose(const QSet<StemType>& stems) {
        for (const StemType stem : StemType::allCases()) {
            if (model().selectedStems().contains(stem) != stems.contains(stem))
                press(screen->composer()->partsSection()->button(stem));
        }
    }
    template <typename Button> static void press(Button* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->bodyRect().center().toPoint());
    }
    void pressKey(MusicalKey key) { press(screen->composer()->keySection()->button(key)); }

    test::ScopedEnvironment environment;
    std::unique_ptr<fakes::FakeAuthServer> service;
    test::ReplicateFake replicate;
    test::Gate gate;
    std::unique_ptr<AuthenticationViewModel> auth;
    std::unique_ptr<SoundLibraryModel> library;
    std::unique_ptr<GenerationRuns> runs;
    std::unique_ptr<SignedInScreen> screen;
};

TEST_F(SignedInScreenTest, ReadinessDecidesCreatesLookAndBothHints) {
    signIn();
    showScreen();
    const QSet<StemType> none;
    const QSet<StemType> some{StemType::drums};
    struct Row {
        const char* name;
        QString description;
        QSet<StemType> parts;
        bool generating;
        QColor fill;
        bool shadow;
        bool describeHint;
        bool partsHint;
    };
    // The "run" rows start a run from a ready Create and change the choices while it runs:
    // Create never waits for runs (another press queues another), so it looks as it would
    // without one.
    const Row rows[] = {
        {"empty, none", QString(), none, false, grey(0.88), false, true, true},
        {"empty, some", QString(), some, false, grey(0.88), false, true, false},
        {"spaces, none", QStringLiteral("  \n "), none, false, grey(0.88), false, true, true},
        {"spaces, some", QStringLiteral(" \t "), some, false, grey(0.88), false, true, false},
        {"present, none", QStringLiteral("dub"), none, false, grey(0.88), false, false, true},
        {"present, some", QStringLiteral("x"), some, false, grey(0.145), true, false, false},
        {"run: present, some", QStringLiteral("dub"), some, true, grey(0.145), true, false, false},
        {"run: present, none", QStringLiteral("dub"), none, true, grey(0.88), false, false, true},
        {"run: empty, some", QString(), some, true, grey(0.88), false, true, false},
        {"run: spaces, none", QStringLiteral("   "), none, true, grey(0.88), false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.generating && !model().isGenerating()) {
            describe(QStringLiteral("dark techno"));
            choose(some);
            press(screen->composer()->createButton());
            ASSERT_TRUE(model().isGenerating());
        }
        describe(row.description);
        choose(row.parts);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        const CreateButton& create = *screen->composer()->createButton();
        EXPECT_COLOUR(create.fill(), row.fill);
        EXPECT_EQ(create.label(), QStringLiteral("Create"));
        EXPECT_COLOUR(create.labelColour(), row.shadow ? QColor(Qt::white) : grey(0.55));
        EXPECT_EQ(create.hasShadow(), row.shadow);
        EXPECT_EQ(create.isEnabled(), row.shadow);
        EXPECT_EQ(model().isGenerating(), row.generating);
        EXPECT_EQ(screen->composer()->describeHint()->isVisible(), row.describeHint);
        EXPECT_EQ(screen->composer()->partsSection()->hint()->isVisible(), row.partsHint);
    }
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isGenerating(); }, 20000));
    EXPECT_COLOUR(screen->composer()->createButton()->fill(), grey(0.88));
}

TEST_F(SignedInScreenTest, KeysAndTempoRecomposeThePrompt) {
    showScreen();
    describe(QStringLiteral("dub"));
    const auto selected = [&] {
        QStringList keys;
        for (const KeyButton* button : screen->composer()->keySection()->buttons()) {
            if (button->isSelected())
                keys.append(button->key().rawValue());
        }
        return keys.join(u' ');
    };
    struct Step {
        MusicalKey pressed;
        QString keys;
        QString prompt;
    };
    const Step steps[] = {
        {MusicalKey::gMajor, QStringLiteral("G"), QStringLiteral("dub, G, 120 bpm")},
        {MusicalKey::gMajor, QString(), QStringLiteral("dub, 120 bpm")},
        {MusicalKey::gMajor, QStringLiteral("G"), QStringLiteral("dub, G, 120 bpm")},
        {MusicalKey::aMinor, QStringLiteral("Am"), QStringLiteral("dub, Am, 120 bpm")},
    };
    for (const Step& step : steps) {
        pressKey(step.pressed);
        EXPECT_EQ(selected(), step.keys) << step.prompt.toStdString();
        EXPECT_EQ(model().prompt(), step.prompt);
    }

    // Dragging the tempo's thumb to the track's end recomposes with the new tempo.
    CustomBPMSlider* slider = screen->composer()->tempoSection()->slider();
    const auto send = [&](QEvent::Type type, const QPointF& at) {
        QMouseEvent event(type, at, slider->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &event);
    };
    const QPointF end(slider->bodyRect().right(), slider->bodyRect().center().y());
    send(QEvent::MouseButtonPress, slider->thumbRect().center());
    send(QEvent::MouseMove, end);
    send(QEvent::MouseButtonRelease, end);
    EXPECT_EQ(model().bpm(), 200);
    EXPECT_EQ(model().prompt(), QStringLiteral("dub, Am, 200 bpm"));
    EXPECT_EQ(screen->composer()->tempoSection()->valueText(), QStringLiteral("200"));
}

TEST_F(SignedInScreenTest, ErrorBoxShowsExactlyWhileTheModelHasAMessage) {
    showScreen();
    EXPECT_FALSE(screen->composer()->errorBox()->isVisible());
    describe(QStringLiteral("dub"));
    model().generateAudio(); // no part chosen
    EXPECT_TRUE(screen->composer()->errorBox()->isVisible());
    EXPECT_EQ(screen->composer()->errorBox()->message(),
              QStringLiteral("Please select at least one stem"));

    choose({StemType::bass});
    press(screen->composer()->createButton()); // a run clears the message as it starts
    EXPECT_FALSE(screen->composer()->errorBox()->isVisible());
    gate.open();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->composer()->errorBox()->isVisible(); }, 20000));
    EXPECT_EQ(screen->composer()->errorBox()->message(), model().errorMessage());
    EXPECT_TRUE(
        screen->composer()->errorBox()->message().startsWith(u"Error: Failed to get model version"))
        << screen->composer()->errorBox()->message().toStdString();
}

TEST_F(SignedInScreenTest, TheSessionsAddressReachesTheHeaderAndTheModel) {
    showScreen();
    EXPECT_FALSE(screen->headerBar()->showsAccountGroup());
    EXPECT_FALSE(screen->headerBar()->signOutButton()->isVisible());
    screen.reset();

    signIn();
    screen = makeScreen();
    EXPECT_TRUE(screen->headerBar()->showsAccountGroup());
    // Nothing reaches the model before the screen comes into view; then the address and the
    // first prompt do.
    EXPECT_EQ(model().currentUserEmail(), std::nullopt);
    EXPECT_TRUE(model().prompt().isEmpty());
    screen->show();
    EXPECT_EQ(model().currentUserEmail(), ada);
    EXPECT_EQ(model().prompt(), QStringLiteral("120 bpm"));
    EXPECT_EQ(screen->composer()->tempoSection()->valueText(), QStringLiteral("120"));

    QTest::mouseClick(screen->headerBar()->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth->currentUserEmail(); }, 20000));
    EXPECT_FALSE(screen->headerBar()->showsAccountGroup());
    EXPECT_EQ(model().currentUserEmail(), std::nullopt);
}

TEST_F(SignedInScreenTest, TheBadgeCountsTheUsersSounds) {
    QTemporaryDir source;
    const QString stem = source.filePath(QStringLiteral("stem.wav"));
    test::writeAudio(stem, test::AudioData::constant(48000, 1, 4800, 0.5f));
    SoundLibrary library;
    library.setupSavedDirectory();
    ASSERT_TRUE(library.saveSingleStemFile(QUrl::fromLocalFile(stem), QStringLiteral("dub"),
                                           StemType::bass, ada));
    ASSERT_TRUE(library.saveSingleStemFile(QUrl::fromLocalFile(stem), QStringLiteral("dub"),
                                           StemType::drums, QStringLiteral("grace@example.com")));
    signIn();
    showScreen();
    // The library is read on a worker and lands a moment later.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return screen->libraryPane()->header()->badgeText() == QStringLiteral("1"); },
        20000));

    // Deleting from the list removes the sound and the badge with it.
    const AudioFile sound = model().savedAudioFiles().first();
    AudioFileListView* list = screen->libraryPane()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      AudioCardPainter::deleteButtonRect(list->cardRect(0)).center().toPoint());
    EXPECT_TRUE(model().savedAudioFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sound.url.toLocalFile()));
    EXPECT_TRUE(screen->libraryPane()->header()->badgeText().isEmpty());
}

TEST_F(SignedInScreenTest, ClicksOutsideTheControlsTakeFocusFromTheDescription) {
    showScreen({1440, 900});
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    PromptEditor* editor = screen->composer()->promptSection()->editor();
    EXPECT_FALSE(editor->hasFocus()); // the editor starts without focus

    // The deepest widget under a point of the screen takes the click, as the pointer would.
    const auto clickAt = [&](const QPoint& point) {
        QWidget* target = screen->childAt(point);
        target = target ? target : screen.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(screen.get(), point));
    };
    const auto in = [&](QWidget* widget, const QPoint& point) {
        return widget->mapTo(screen.get(), point);
    };
    const auto centreOf = [&](auto* control) {
        return in(control, control->bodyRect().center().toPoint());
    };
    KeyButton* c = screen->composer()->keySection()->button(MusicalKey::cMajor);
    TempoSection* tempo = screen->composer()->tempoSection();
    struct Row {
        const char* name;
        std::function<void()> click;
        bool releases;
    };
    const Row rows[] = {
        {"header bar",
         [&] {
             clickAt({600, 10});
         },
         true},
        {"gap above the tempo",
         [&] {
             clickAt(in(tempo, {100, -12}));
         },
         true},
        {"tempo label",
         [&] {
             clickAt(in(tempo, {4, 4}));
         },
         true},
        {"between two keys",
         [&] {
             clickAt(in(c, {int(c->bodyRect().right()) + 2, int(c->bodyRect().center().y())}));
         },
         true},
        {"library header",
         [&] {
             clickAt(in(screen->libraryPane()->header(), {300, 20}));
         },
         true},
        {"library column",
         [&] {
             clickAt(in(screen->libraryPane(), {300, 400}));
         },
         true},
        {"key button",
         [&] { clickAt(centreOf(screen->composer()->keySection()->button(MusicalKey::dMajor))); },
         true},
        {"part button",
         [&] { clickAt(centreOf(screen->composer()->partsSection()->button(StemType::other))); },
         true},
        {"description label",
         [&] {
             clickAt(in(screen->composer()->promptSection(), {30, 4}));
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTest::mouseClick(screen->composer()->promptSection(), Qt::LeftButton, {},
                          screen->composer()->promptSection()->boxRect().center().toPoint());
        ASSERT_TRUE(editor->hasFocus());
        ASSERT_TRUE(screen->composer()->isPromptFocused());
        row.click();
        EXPECT_EQ(editor->hasFocus(), !row.releases);
        EXPECT_EQ(screen->composer()->isPromptFocused(), !row.releases);
    }
    EXPECT_EQ(screen->minimumSize(), QSize(920, 680));
}

TEST_F(SignedInScreenTest, HeaderAtBothScales) {
    signIn();
    SignedInScreen& view = showScreen();
    const HeaderBar& header = *view.headerBar();
    EXPECT_EQ(header.height(), 72); // the 32-point logo and 20 above and below
    EXPECT_EQ(view.composer()->composerColumn()->width(), 480);
    EXPECT_EQ(view.composer()->geometry().top(), 72);
    const QRectF logo = header.logoRect();
    EXPECT_EQ(logo, QRectF(32, 20, 32, 32));

    const QByteArray wideRedSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32">)"
        R"(<rect width="64" height="32" fill="#ff0000"/></svg>)";
    QByteArray bluePng;
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&bluePng);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QColor placeholder(Qt::gray);
    placeholder.setAlphaF(0.3f);
    const QColor onWhite =
        QColor::fromRgbF(1 - 0.3f * (1 - placeholder.redF()), 1 - 0.3f * (1 - placeholder.greenF()),
                         1 - 0.3f * (1 - placeholder.blueF()));
    struct Row {
        const char* name;
        QByteArray svg;
        QByteArray png;
        QColor centre;
        QColor topEdge; // 2 points inside the frame's top: the wide logo leaves it blank
    };
    const Row rows[] = {
        {"svg first", wideRedSvg, bluePng, Qt::red, Qt::white},
        {"then png", QByteArray(), bluePng, Qt::blue, Qt::blue},
        {"placeholder", QByteArray(), QByteArray(), onWhite, onWhite},
    };
    for (const Row& row : rows) {
        test::ScopedResources resources;
        if (!row.svg.isEmpty())
            resources.writeFile(QStringLiteral("QuorvelLogo.svg"), row.svg);
        if (!row.png.isEmpty())
            resources.writeFile(QStringLiteral("QuorvelLogo.png"), row.png);
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(ratio));
            const QImage image = test::render(view, ratio);
            EXPECT_COLOUR(test::colourAt(image, logo.center()), row.centre);
            EXPECT_COLOUR(test::colourAt(image, {logo.center().x(), logo.top() + 2}), row.topEdge);
            // The white bar with its rule, the dark title, the address and the button.
            EXPECT_COLOUR(test::colourAt(image, {600, 10}), QColor(Qt::white));
            EXPECT_COLOUR(test::colourAt(image, {600, 71.5}), grey(0.94));
            EXPECT_GT(test::countNear(image, header.titleRect(), grey(0.145), 0.08), 40);
            EXPECT_GT(test::countNear(image, header.emailRect(), grey(0.4), 0.1), 20);
            const QRectF button(header.signOutButton()->geometry());
            EXPECT_EQ(button.right(), header.width() - 32);
            EXPECT_COLOUR(test::colourAt(image, {button.left() + 4, button.center().y()}),
                          grey(0.145));
            EXPECT_GT(test::countNear(image, button.adjusted(10, 5, -10, -5), Qt::white, 0.1), 20);
        }
    }
}

TEST_F(SignedInScreenTest, SectionsStandWhereTheScreenMeasuresThem) {
    signIn();
    for (const QSize size : {QSize(920, 680), QSize(1440, 900)}) {
        SCOPED_TRACE(size.width());
        SignedInScreen& view = showScreen(size);
        describe(QStringLiteral("dub")); // no hint under Create
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(view.headerBar()->geometry(), QRect(0, 0, size.width(), 72));
        EXPECT_EQ(view.composer()->geometry(), QRect(0, 72, 480, size.height() - 72));
        EXPECT_EQ(view.composer()->composerColumn()->geometry(),
                  QRect(0, 0, 480, size.height() - 72));
        EXPECT_EQ(view.libraryPane()->geometry(),
                  QRect(481, 72, size.width() - 481, size.height() - 72));

        // In the column's content: 36 around, 408 wide, 24 between the sections.
        QWidget* content = view.composer()->tempoSection()->parentWidget();
        const auto placed = [&](QWidget* widget, const QRectF& body) {
            return QRectF(body.translated(widget->mapTo(content, QPoint())));
        };
        const QRectF prompt =
            placed(view.composer()->promptSection(), view.composer()->promptSection()->bodyRect());
        const QRectF tempo =
            placed(view.composer()->tempoSection(), view.composer()->tempoSection()->rect());
        const QRectF keys =
            placed(view.composer()->keySection(), view.composer()->keySection()->rect());
        const QRectF parts =
            placed(view.composer()->partsSection(), view.composer()->partsSection()->rect());
        const QRectF take =
            placed(view.composer()->takeSection(), view.composer()->takeSection()->bodyRect());
        // Create stands in the column's foot, which follows the sections where they fit and
        // stays at the column's bottom where they do not.
        QWidget* column = view.composer()->composerColumn();
        const QRectF create =
            QRectF(view.composer()->createButton()->bodyRect())
                .translated(view.composer()->createButton()->mapTo(column, QPoint()));
        const QRectF takeInColumn =
            QRectF(view.composer()->takeSection()->bodyRect())
                .translated(view.composer()->takeSection()->mapTo(column, QPoint()));
        EXPECT_EQ(prompt.topLeft(), QPointF(36, 36));
        for (const QRectF& section : {prompt, tempo, keys, parts, take}) {
            EXPECT_EQ(section.left(), 36);
            EXPECT_EQ(section.width(), 408);
        }
        // Create shares its row with the count of variations, which ends where the sections do.
        const QWidget* variations = view.composer()->variationsStepper();
        const QRectF count =
            QRectF(variations->rect()).translated(variations->mapTo(column, QPoint()));
        EXPECT_EQ(create.left(), 36);
        EXPECT_EQ(count.left(), create.right() + 8);
        EXPECT_EQ(count.right(), 36 + 408);
        EXPECT_EQ(count.center().y(), create.center().y());
        EXPECT_EQ(tempo.top(), prompt.bottom() + 24);
        EXPECT_EQ(keys.top(), tempo.bottom() + 24);
        EXPECT_EQ(parts.top(), keys.bottom() + 24);
        EXPECT_EQ(take.top(), parts.bottom() + 24);
        EXPECT_EQ(create.height(), 36);
        // Under Create the room of its two reasons, kept while they are hidden.
        TextLabel* lastHint = view.composer()->partsHint();
        if (view.composer()->composerColumn()->isFootPinned()) {
            EXPECT_EQ(lastHint->mapTo(column, QPoint(0, lastHint->height())).y(),
                      column->height() - 36);
            EXPECT_EQ(create.bottom() + 10,
                      view.composer()->describeHint()->mapTo(column, QPoint()).y());
            EXPECT_LT(create.top(), takeInColumn.bottom() + 24);
        } else {
            EXPECT_EQ(create.top(), takeInColumn.bottom() + 24);
        }
        EXPECT_EQ(view.composer()->composerColumn()->isFootPinned(),
                  content->sizeHint().height() +
                          view.composer()->composerColumn()->foot()->height() >
                      column->height());

        // Six equal key columns 4 apart, their rows 4 apart.
        const QRectF c =
            placed(view.composer()->keySection()->button(MusicalKey::cMajor),
                   view.composer()->keySection()->button(MusicalKey::cMajor)->bodyRect());
        const QRectF d =
            placed(view.composer()->keySection()->button(MusicalKey::dMajor),
                   view.composer()->keySection()->button(MusicalKey::dMajor)->bodyRect());
        const QRectF fSharp =
            placed(view.composer()->keySection()->button(MusicalKey::fSharpMajor),
                   view.composer()->keySection()->button(MusicalKey::fSharpMajor)->bodyRect());
        EXPECT_NEAR(c.width(), (408 - 5 * 4) / 6.0, 1);
        EXPECT_NEAR(d.left() - c.left(), 2 * (408 + 4) / 6.0, 1);
        EXPECT_EQ(c.height(), 26);
        EXPECT_EQ(fSharp.top(), c.bottom() + 4);
    }
}

// At the first start's size Create says why it is grey where it stands (the line under it
// and its tooltip), and nothing in the composer moves when a reason goes: not when the
// description is typed, not when the first part is chosen (the take section under the parts
// draws the same pixels at both scales).
TEST_F(SignedInScreenTest, TheComposerStaysPutWhenAReasonGoes) {
    signIn();
    SignedInScreen& view = showScreen({1000, 720});
    ContentView& composer = *view.composer();
    const auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    // Where each shown control and section stands.
    const auto placements = [&] {
        std::map<QWidget*, QRect> placed;
        for (QWidget* widget : composer.findChildren<QWidget*>()) {
            if (widget->isVisible())
                placed[widget] = QRect(widget->mapTo(&view, QPoint()), widget->size());
        }
        return placed;
    };
    // Whatever is shown before and after stands where it stood.
    const auto expectStill = [&](const std::map<QWidget*, QRect>& before) {
        int compared = 0;
        for (const auto& [widget, rect] : placements()) {
            if (const auto was = before.find(widget); was != before.end()) {
                EXPECT_EQ(rect, was->second) << widget->metaObject()->className();
                ++compared;
            }
        }
        EXPECT_GT(compared, 40);
    };
    settle();
    const QRect partsHint(composer.partsHint()->mapTo(&view, QPoint()),
                          composer.partsHint()->size());
    EXPECT_TRUE(composer.partsHint()->isVisible());
    EXPECT_TRUE(view.rect().contains(partsHint));
    EXPECT_EQ(composer.partsHint()->text(), QStringLiteral("select at least one part"));
    EXPECT_EQ(composer.createButton()->toolTip(),
              QStringLiteral("Describe your sound first. Select at least one part."));

    const auto before = placements();
    describe(QStringLiteral("dub"));
    settle();
    EXPECT_FALSE(composer.describeHint()->isVisible());
    EXPECT_EQ(composer.createButton()->toolTip(), QStringLiteral("Select at least one part."));
    expectStill(before);

    TakeSection* take = composer.takeSection();
    const QRect takeArea(take->mapTo(&view, QPoint()), take->size());
    const auto takePixels = [&](qreal ratio) {
        const QRect area(takeArea.topLeft() * ratio, takeArea.size() * ratio);
        return test::render(view, ratio).copy(area);
    };
    const QImage takeBefore[] = {takePixels(1), takePixels(2)};
    choose({StemType::vocals});
    settle();
    EXPECT_FALSE(composer.partsSection()->hint()->isVisible());
    EXPECT_FALSE(composer.partsHint()->isVisible());
    EXPECT_TRUE(composer.createButton()->isEnabled());
    expectStill(before);
    EXPECT_EQ(takePixels(1), takeBefore[0]);
    EXPECT_EQ(takePixels(2), takeBefore[1]);
}

// Two windows of one process show one library: a run started in one shows its card in both,
// a sound the companion stores appears in both within a second, and one deleted in the
// second window goes from the first at once.
TEST_F(SignedInScreenTest, TwoWindowsShowOneLibrary) {
    signIn();
    showScreen();
    std::unique_ptr<SignedInScreen> second = makeScreen();
    second->resize(SignedInScreen::minimumWidth, SignedInScreen::minimumHeight);
    second->show();
    QCoreApplication::processEvents();
    AudioFileListModel& firstList = *screen->libraryPane()->list()->listModel();
    AudioFileListModel& secondList = *second->libraryPane()->list()->listModel();

    describe(QStringLiteral("dub"));
    choose({StemType::bass});
    press(screen->composer()->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondList.rowCount() == 1; }, 20000));
    EXPECT_TRUE(secondList.index(0).data(AudioFileListModel::IsProcessingRole).toBool());
    EXPECT_EQ(firstList.rowCount(), 1);
    // The card of the run is no sound yet: nothing to count.
    EXPECT_TRUE(screen->libraryPane()->header()->badgeText().isEmpty());
    // The run is the first window's: the second's Create stays as it was.
    EXPECT_FALSE(second->audioGenerator().isGenerating());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isGenerating(); }, 20000));
    EXPECT_EQ(firstList.rowCount(), 0);
    EXPECT_EQ(secondList.rowCount(), 0);

    // The companion stores a sound for the signed-in user.
    QTemporaryDir scratch;
    const QString stem = scratch.filePath(QStringLiteral("stem.wav"));
    test::writeAudio(stem, test::AudioData::constant(48000, 1, 4800, 0.5f));
    ASSERT_TRUE(SoundLibrary().saveSingleStemFile(
        QUrl::fromLocalFile(stem), QStringLiteral("garage, 120 bpm"), StemType::drums, ada));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return firstList.rowCount() == 1 && secondList.rowCount() == 1; }, 1000));
    const AudioFile stored = secondList.record(0);

    second->audioGenerator().deleteAudioFile(stored);
    EXPECT_EQ(firstList.rowCount(), 0);
    EXPECT_FALSE(QFile::exists(stored.url.toLocalFile()));
    EXPECT_EQ(screen->libraryPane()->header()->count(), 0);
}

// From the keyboard alone, at the first start's size (where the composer scrolls): Tab
// follows the screen and comes round again, Shift+Tab goes back, each control it reaches is
// in view, Space on any control and the window's shortcuts leave the focus where it is, and
// Ctrl+Enter in the description starts a run.
TEST_F(SignedInScreenTest, TabFollowsTheScreenAndCtrlEnterCreates) {
    signIn();
    showScreen({1000, 720});
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    describe(QStringLiteral("dub"));
    choose({StemType::bass});
    QList<QWidget*> order{screen->composer()->promptSection()->editor(),
                          screen->composer()->tempoSection()->slider(),
                          screen->composer()->keySection()->button(MusicalKey::cMajor),
                          screen->composer()->partsSection()->button(StemType::vocals),
                          screen->composer()->partsSection()->button(StemType::drums),
                          screen->composer()->partsSection()->button(StemType::bass),
                          screen->composer()->partsSection()->button(StemType::other)};
    // The take section's controls (Loop-ready, the seed and its lock, Avoid, Keep the full
    // mix, At once) come before Create and its count of variations, the library header's
    // (search field, part chips, sort menu) between them and the list.
    const QList<QWidget*> shown = screen->focusOrder();
    const auto within = [&](QWidget* section) {
        for (QWidget* control : shown) {
            if (section->isAncestorOf(control))
                order.append(control);
        }
    };
    within(screen->composer()->takeSection());
    EXPECT_EQ(order.size(), 13)
        << "Loop-ready, seed, lock, Avoid, Keep the full mix and At once are in the order";
    order.append(screen->composer()->createButton());
    order.append(screen->composer()->variationsStepper());
    within(screen->libraryPane()->header());
    EXPECT_GE(order.size(), 16) << "the search field is in the order";
    order.append(screen->libraryPane()->list());
    order.append(screen->headerBar()->signOutButton());
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    };
    // The focused control lies in the shown part of the scroll area that holds it.
    const auto expectInView = [&](QWidget* control) {
        for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                const QRect shown = area->viewport()->rect();
                const QRect placed(control->mapTo(area->viewport(), QPoint()), control->size());
                EXPECT_TRUE(shown.contains(placed))
                    << control->metaObject()->className() << " at " << placed.y() << "+"
                    << placed.height() << " of " << shown.height();
            }
        }
    };
    EXPECT_EQ(screen->focusOrder(), order);
    EXPECT_TRUE(screen->composer()->composerColumn()->isFootPinned()) << "the composer scrolls";
    for (int round = 0; round < 2; ++round) {
        for (QWidget* expected : order) {
            press(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), expected)
                << "round " << round << ": " << expected->metaObject()->className();
            expectInView(expected);
        }
    }
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), order.at(i)) << i;
        expectInView(order.at(i));
    }
    // Space on every control but Create (which hands on to the list while it runs, below),
    // and the window's shortcuts, keep the focus where it is.
    for (QWidget* control : order) {
        if (control == screen->composer()->createButton())
            continue;
        SCOPED_TRACE(control->metaObject()->className());
        control->setFocus(Qt::TabFocusReason);
        for (const QKeyCombination keys :
             {QKeyCombination(Qt::Key_Space), QKeyCombination(Qt::Key_Space),
              QKeyCombination(Qt::CTRL | Qt::Key_R), QKeyCombination(Qt::CTRL | Qt::Key_Z)}) {
            press(keys.key(), keys.keyboardModifiers());
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close(); // the order menu
                screen->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
            }
            EXPECT_EQ(QApplication::focusWidget(), control)
                << QKeySequence(keys).toString().toStdString();
        }
    }
    describe(QStringLiteral("dub"));
    choose({StemType::bass});
    screen->composer()->promptSection()->editor()->setFocus(Qt::TabFocusReason);
    // Keys pressed with Space keep the focus where they are.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(),
              screen->composer()->keySection()->button(MusicalKey::cMajor));
    press(Qt::Key_Space);
    EXPECT_EQ(model().selectedKey(), MusicalKey::cMajor);
    EXPECT_EQ(QApplication::focusWidget(),
              screen->composer()->keySection()->button(MusicalKey::cMajor));

    // Create pressed from the keyboard hands the focus on to the list while it runs.
    screen->composer()->createButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_TRUE(model().isGenerating());
    EXPECT_EQ(QApplication::focusWidget(), screen->libraryPane()->list());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isGenerating(); }, 20000));

    screen->composer()->promptSection()->editor()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(model().isGenerating());
    EXPECT_EQ(screen->composer()->promptSection()->text(), QStringLiteral("dub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isGenerating(); }, 20000));
}

// Create and the error box stay in view at every size down to the minimum, the first
// start's size among them.
TEST_F(SignedInScreenTest, CreateAndTheErrorStayInViewAtEverySize) {
    signIn();
    showScreen();
    describe(QStringLiteral("dub"));
    choose({StemType::bass});
    gate.open();
    press(screen->composer()->createButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isGenerating(); }, 20000));
    ASSERT_TRUE(model().errorMessage().has_value());
    for (const QSize size : {QSize(920, 680), QSize(1000, 720), QSize(1200, 800), QSize(1440, 900),
                             QSize(1600, 1200)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        screen->resize(size);
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (QWidget* widget : {static_cast<QWidget*>(screen->composer()->createButton()),
                                static_cast<QWidget*>(screen->composer()->errorBox())}) {
            ASSERT_TRUE(widget->isVisible());
            const QRect placed(widget->mapTo(screen.get(), QPoint()), widget->size());
            EXPECT_TRUE(screen->rect().contains(placed)) << placed.y() << "+" << placed.height();
            const QRect column = screen->composer()->geometry();
            EXPECT_TRUE(column.contains(placed));
        }
    }
}

// Delete moves the sound and its sidecar to the trash and stops it playing; Ctrl+Z or the
// message's Undo puts both back as they were, and the card returns as the current one.
TEST_F(SignedInScreenTest, DeleteGoesToTheTrashAndUndoBringsItBack) {
    environment.set("QUORVEL_AUDIO_OUTPUT", "null");
    signIn();
    showScreen({1440, 900});
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    AudioFileListView* list = screen->libraryPane()->list();
    QTemporaryDir scratch;
    const QString stem = scratch.filePath(QStringLiteral("stem.wav"));
    test::writeAudio(stem, test::AudioData::constant(48000, 1, 48000, 0.5f));
    ASSERT_TRUE(SoundLibrary().saveSingleStemFile(
        QUrl::fromLocalFile(stem), QStringLiteral("garage, 120 bpm"), StemType::drums, ada));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->listModel()->rowCount() == 1; }, 2000));
    const QString path = list->listModel()->record(0).url.toLocalFile();
    const QString sidecar = QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() +
                            QStringLiteral(".json");
    const QByteArray audioBytes = test::fileBytes(path);
    const QByteArray sidecarBytes = test::fileBytes(sidecar);
    ASSERT_FALSE(sidecarBytes.isEmpty());
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash/files");

    list->setFocus(Qt::TabFocusReason);
    const std::function<void()> undos[] = {
        [&] { QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier); },
        [&] { list->message()->actionButton()->click(); },
    };
    for (const auto& undo : undos) {
        QTest::keyClick(list, Qt::Key_Space);
        ASSERT_EQ(screen->player().sounds().playingPath(), path);
        QTest::keyClick(list, Qt::Key_Delete);
        EXPECT_TRUE(screen->player().sounds().playingPath().isEmpty());
        EXPECT_EQ(list->listModel()->rowCount(), 0);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(sidecar));
        EXPECT_TRUE(QFile::exists(trash + u'/' + QFileInfo(path).fileName()));
        EXPECT_TRUE(list->message()->isVisible());
        EXPECT_TRUE(list->message()->actionButton()->isVisible());

        undo();
        EXPECT_EQ(test::fileBytes(path), audioBytes);
        EXPECT_EQ(test::fileBytes(sidecar), sidecarBytes);
        EXPECT_FALSE(QFile::exists(trash + u'/' + QFileInfo(path).fileName()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->listModel()->rowCount() == 1; }, 2000));
        EXPECT_EQ(list->currentIndex().row(), 0);
        EXPECT_FALSE(list->actions().canUndoDelete());
    }
}

// The take section at both scales: the Loop-ready switch (off: a light track, on: a dark
// track on a dark-edged row), the seed with its lock, and the text to avoid under the
// description's rules; each reaches the model, and the model's state shows in them.
TEST_F(SignedInScreenTest, TheTakeSectionAtBothScales) {
    signIn();
    // Tall enough that the whole section stands above the column's pinned foot (Create).
    SignedInScreen& view = showScreen({1200, 1300});
    TakeSection* take = view.composer()->takeSection();
    LoopToggle* loop = take->loopToggle();
    const auto at = [&](QWidget* widget, const QPointF& point) {
        return QPointF(widget->mapTo(&view, point.toPoint())) + (point - point.toPoint());
    };
    // The middle of the switch's track is clear of its knob either way.
    const QPointF trackLeft = at(loop, loop->switchRect().center());
    const QPointF rowFill = at(loop, QPointF(loop->switchRect().left() - 20, 4));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage off = test::render(view, ratio);
        EXPECT_COLOUR(test::colourAt(off, trackLeft), grey(0.85));
        EXPECT_COLOUR(test::colourAt(off, rowFill), Qt::white);
        // The avoid box: white inside a grey 0.88 edge, the placeholder in grey 0.6.
        FieldBox* avoid = take->avoidBox();
        EXPECT_COLOUR(test::colourAt(off, at(avoid, {avoid->width() - 20.0, 18})), Qt::white);
        EXPECT_COLOUR(test::colourAt(off, at(avoid, {avoid->width() / 2.0, 0.5})), grey(0.88));
    }
    EXPECT_FALSE(model().loopReady());
    press(loop);
    EXPECT_TRUE(model().loopReady());
    EXPECT_TRUE(model().request().loopReady);
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage on = test::render(view, ratio);
        EXPECT_COLOUR(test::colourAt(on, trackLeft), ink());
        EXPECT_COLOUR(test::colourAt(on, rowFill), grey(0.97));
    }

    // The text to avoid: sent trimmed, cut at 100 characters, counted in the box.
    QLineEdit* avoid = take->avoidBox()->editor();
    avoid->setFocus();
    QTest::keyClicks(avoid, QStringLiteral(" no vocals "));
    EXPECT_EQ(model().avoidText(), QStringLiteral(" no vocals "));
    EXPECT_EQ(model().request().negativePrompt, QStringLiteral("no vocals"));
    avoid->selectAll();
    QTest::keyClicks(avoid, QString(150, u'x'));
    EXPECT_EQ(model().avoidText(), QString(100, u'x'));
    EXPECT_EQ(avoid->text(), QString(100, u'x'));

    // The seed: typed, it is locked; the lock unlocks it and locks the last seed again.
    QLineEdit* seed = take->seedBox()->editor();
    EXPECT_EQ(seed->placeholderText(), QStringLiteral("Seed: random"));
    seed->setFocus();
    QTest::keyClicks(seed, QStringLiteral("1234"));
    EXPECT_EQ(model().lockedSeed(), 1234);
    EXPECT_EQ(model().request().seed, 1234);
    EXPECT_TRUE(take->lockButton()->isLocked());
    // Ten nines are beyond what the model takes: the lock keeps the last number that was not.
    seed->selectAll();
    QTest::keyClicks(seed, QStringLiteral("9999999999"));
    EXPECT_EQ(seed->text(), QStringLiteral("9999999999"));
    EXPECT_EQ(model().lockedSeed(), 999999999);
    QTest::mouseClick(take->lockButton(), Qt::LeftButton);
    EXPECT_FALSE(model().isSeedLocked());
    EXPECT_FALSE(take->lockButton()->isLocked());
    EXPECT_TRUE(seed->text().isEmpty());
    QTest::mouseClick(take->lockButton(), Qt::LeftButton);
    EXPECT_TRUE(model().isSeedLocked()) << "a fresh seed when no run has asked yet";
    EXPECT_EQ(seed->text(), QString::number(*model().lockedSeed()));
}

// Loop-ready is remembered for the user in the shared store: a new window of the same user
// takes it up, another user starts without it.
// The take section's switches and the runs at once come back for the same user, in another
// window; another user starts from the defaults (off, off, 3), and the runs go at his pace.
TEST_F(SignedInScreenTest, TheTakeChoicesAreRememberedPerUser) {
    signIn();
    showScreen();
    TakeSection* take = screen->composer()->takeSection();
    press(take->loopToggle());
    press(take->keepMixToggle());
    take->runsAtOnceStepper()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(take->runsAtOnceStepper(), Qt::Key_Right);
    QTest::keyClick(take->runsAtOnceStepper(), Qt::Key_Right);
    ASSERT_TRUE(model().loopReady());
    ASSERT_TRUE(model().keepMix());
    ASSERT_EQ(model().runsAtOnce(), 5);
    EXPECT_EQ(runs->maxInFlight(), 5);
    const auto again = makeScreen();
    again->show();
    QCoreApplication::processEvents();
    TakeSection* second = again->composer()->takeSection();
    EXPECT_TRUE(again->audioGenerator().loopReady());
    EXPECT_TRUE(second->loopToggle()->isChecked());
    EXPECT_TRUE(second->keepMixToggle()->isChecked());
    EXPECT_EQ(second->runsAtOnceStepper()->value(), 5);
    EXPECT_TRUE(again->audioGenerator().request().keepMix);
    again->audioGenerator().setCurrentUserEmail(QStringLiteral("bob@example.com"));
    EXPECT_FALSE(again->audioGenerator().loopReady());
    EXPECT_FALSE(second->loopToggle()->isChecked());
    EXPECT_FALSE(second->keepMixToggle()->isChecked());
    EXPECT_EQ(second->runsAtOnceStepper()->value(), 3);
    EXPECT_EQ(runs->maxInFlight(), 3);
}

// The project tempo and key a user set come back in the next window they sign in to.
TEST_F(SignedInScreenTest, TheProjectTempoIsRememberedPerUser) {
    signIn();
    showScreen();
    screen->player().project().setOn(true);
    screen->player().project().setBpm(124);
    const auto again = makeScreen();
    EXPECT_FALSE(again->player().project().isOn()) << "nobody's until the screen shows";
    again->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again->player().project().setting(), (ProjectSetting{true, 124, std::nullopt}));
    EXPECT_EQ(again->player().sounds().project(), again->player().project().setting());
}

// A card whose run stored several stems opens its take, from its menu or with T; the take view
// takes the list's place in the library column until Escape brings the list back.
TEST_F(SignedInScreenTest, ACardOpensItsTake) {
    signIn();
    QTemporaryDir stems;
    for (const StemType stem : {StemType::drums, StemType::bass}) {
        const QString path = stems.filePath(stem.rawValue() + QStringLiteral(".wav"));
        test::writeAudio(path, test::AudioData::constant(48000, 1, 4800, 0.5f));
        SoundLibrary::StoreContext context;
        context.provenance.generationPrediction = QStringLiteral("run-7");
        ASSERT_TRUE(SoundLibrary().saveSingleStemFile(
            QUrl::fromLocalFile(path), QStringLiteral("dub, 90 bpm"), stem, ada, context));
    }
    SignedInScreen& view = showScreen({1200, 1000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().savedAudioFiles().size() == 2; }, 20000));
    AudioFileListView* list = view.libraryPane()->list();

    std::unique_ptr<QMenu> menu(makeCardMenu(list->actions(), 0, list));
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->text());
    EXPECT_TRUE(items.contains(QStringLiteral("Open Take")));

    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_T);
    TakeView* take = view.libraryPane()->takeView();
    ASSERT_TRUE(take);
    ASSERT_EQ(take->lanes().size(), 2);
    EXPECT_FALSE(list->isVisible());
    // The first lane has the focus, so M and S act on it; a screen reader meets the take and
    // its lanes as panels, a lane named by its stem and telling its state.
    TakeLaneView* first = take->lanes().first();
    EXPECT_TRUE(first->hasFocus());
    QAccessibleInterface* takePanel = QAccessible::queryAccessibleInterface(take);
    QAccessibleInterface* lanePanel = QAccessible::queryAccessibleInterface(first);
    ASSERT_TRUE(takePanel && lanePanel);
    EXPECT_EQ(takePanel->role(), QAccessible::Grouping);
    EXPECT_TRUE(takePanel->text(QAccessible::Name).startsWith(u"Take: "));
    EXPECT_EQ(lanePanel->role(), QAccessible::Grouping);
    EXPECT_TRUE(lanePanel->state().focused);
    const QString stem = lanePanel->text(QAccessible::Name);
    EXPECT_TRUE(stem == u"Drums" || stem == u"Bass") << stem.toStdString();
    EXPECT_FALSE(lanePanel->text(QAccessible::Description).startsWith(u"Muted"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M);
    EXPECT_TRUE(take->session()->lanes().first().muted);
    EXPECT_TRUE(lanePanel->text(QAccessible::Description).startsWith(u"Muted"));
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.libraryPane()->takeView() == nullptr; }, 5000));
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->hasFocus());

    // A screen reader offers it as an action of the card.
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(list)->child(0);
    ASSERT_TRUE(card && card->actionInterface());
    const QString openTake = QStringLiteral("Open Take");
    ASSERT_TRUE(card->actionInterface()->actionNames().contains(openTake));
    EXPECT_EQ(card->actionInterface()->keyBindingsForAction(openTake),
              QStringList{QStringLiteral("T")});
    card->actionInterface()->doAction(openTake);
    EXPECT_TRUE(view.libraryPane()->takeView());
}

// A card's menu makes its sound again and offers its seed; Ctrl+R makes the current card's
// sound again, with a new seed.
TEST_F(SignedInScreenTest, AgainAndTheSeedFromACard) {
    signIn();
    QTemporaryDir stems;
    const QString stem = stems.filePath(QStringLiteral("drums.wav"));
    test::writeAudio(stem, test::AudioData::constant(48000, 1, 4800, 0.5f));
    SoundLibrary::StoreContext context;
    context.provenance.seed = 777;
    context.provenance.negativePrompt = QStringLiteral("hiss");
    context.provenance.runStems = QStringList{QStringLiteral("drums"), QStringLiteral("bass")};
    context.provenance.loopReady = true;
    ASSERT_TRUE(SoundLibrary().saveSingleStemFile(QUrl::fromLocalFile(stem),
                                                  QStringLiteral("dub, Am, 90 bpm"),
                                                  StemType::drums, ada, context));
    SignedInScreen& view = showScreen({1200, 1000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().savedAudioFiles().size() == 1; }, 20000));

    std::unique_ptr<QMenu> menu(
        makeCardMenu(view.libraryPane()->actions(), 0, view.libraryPane()->list()));
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            items.append(action->text());
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("Play"), QStringLiteral("Save a Copy\u2026"),
                                  QStringLiteral("Show in Folder"), QStringLiteral("Copy Path"),
                                  QStringLiteral("Again"), QStringLiteral("Copy seed 777"),
                                  QStringLiteral("Use seed 777"), QStringLiteral("Delete")}));
    const auto action = [](QMenu& menu, const QString& text) {
        for (QAction* candidate : menu.actions()) {
            if (candidate->text() == text)
                return candidate;
        }
        return static_cast<QAction*>(nullptr);
    };
    action(*menu, QStringLiteral("Use seed 777"))->trigger();
    EXPECT_EQ(model().lockedSeed(), 777);
    EXPECT_EQ(view.composer()->takeSection()->seedBox()->editor()->text(), QStringLiteral("777"));

    view.libraryPane()->list()->setCurrentIndex(view.libraryPane()->list()->model()->index(0, 0));
    QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(model().isGenerating());
    EXPECT_EQ(model().generatingPrompt(), QStringLiteral("dub, Am, 90 bpm"));
    ASSERT_TRUE(model().lastSeed());
    EXPECT_NE(*model().lastSeed(), 777) << "Again asks with a new seed";
    EXPECT_TRUE(model().isSeedLocked()) << "and leaves the lock as it is";
    // While it runs (its card on top), the stored card's Again queues more runs: as many
    // variations as the count beside Create asks, each with a seed of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.libraryPane()->list()->model()->rowCount() == 2; }, 20000));
    menu.reset(makeCardMenu(view.libraryPane()->actions(), 1, view.libraryPane()->list()));
    ASSERT_TRUE(menu);
    view.composer()->variationsStepper()->choose(2);
    EXPECT_EQ(model().variations(), 2);
    action(*menu, QStringLiteral("Again"))->trigger();
    const QList<QUuid> going = model().runsInProgress();
    ASSERT_EQ(going.size(), 3);
    const auto first = model().runs().status(going.at(1));
    const auto second = model().runs().status(going.at(2));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->request.variationIndex, 1);
    EXPECT_EQ(second->request.variationIndex, 2);
    EXPECT_EQ(second->request.variationCount, 2);
    EXPECT_NE(first->request.seed, second->request.seed);
    EXPECT_EQ(first->request.prompt, QStringLiteral("dub, Am, 90 bpm"));
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isGenerating(); }, 20000));
}

// Ctrl+R with no current card makes the newest listed sound again, whatever order the list
// is in.
TEST_F(SignedInScreenTest, AgainWithoutACurrentCardTakesTheNewestSoundInAnyOrder) {
    signIn();
    QTemporaryDir stems;
    const QString stem = stems.filePath(QStringLiteral("drums.wav"));
    test::writeAudio(stem, test::AudioData::constant(48000, 1, 4800, 0.5f));
    // "zebra" is stored last; sorted by name it is the last card.
    for (const char* prompt : {"alpha, 100 bpm", "zebra, 120 bpm"}) {
        ASSERT_TRUE(SoundLibrary().saveSingleStemFile(
            QUrl::fromLocalFile(stem), QString::fromUtf8(prompt), StemType::drums, ada, {}));
        QTest::qWait(20); // creation times a few milliseconds apart
    }
    SignedInScreen& view = showScreen({1200, 1000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().savedAudioFiles().size() == 2; }, 20000));
    AudioFileListModel* list = view.libraryPane()->list()->listModel();
    list->setSoundSort(SoundSort::name);
    ASSERT_TRUE(list->record(0).prompt.startsWith(u"alpha"));
    ASSERT_GT(list->record(1).createdAt, list->record(0).createdAt);
    view.libraryPane()->list()->setCurrentIndex(QModelIndex());

    QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(model().isGenerating());
    EXPECT_EQ(model().generatingPrompt(), QStringLiteral("zebra, 120 bpm"));
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isGenerating(); }, 20000));
}

} // namespace
} // namespace quorvel
