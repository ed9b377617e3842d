// Renders each composer control in each of its states, at 1x and 2x, on the composer
// column's light background, as PNG files named <control>-<state>@<scale>x.png, plus a
// sheet of all icons and a sample of the composer column's inputs laid out together.
#include "ComposerPreview.h"
#include "LibraryListPreview.h"
#include "SignInPreview.h"
#include "core/MusicalKey.h"
#include "core/StemType.h"
#include "ui/composer/CustomBPMSlider.h"
#include "ui/composer/KeyButton.h"
#include "ui/composer/PromptEditor.h"
#include "ui/composer/PromptInputSection.h"
#include "ui/composer/StemSelectionButton.h"
#include "ui/kit/Gradients.h"
#include "ui/kit/Icons.h"
#include "ui/kit/OverhangItem.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextStyle.h"
#include "ui/kit/Typography.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

using namespace quorvel;

namespace {

// A plain widget painted with the composer column's light colour (or its gradient), on
// which controls are laid out.
class Stage : public QWidget {
public:
    explicit Stage(bool gradient = false)
        : m_gradient(gradient) {
        // Lets show() run the usual layout and polishing without putting a window on the display.
        setAttribute(Qt::WA_DontShowOnScreen);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!m_gradient) {
            painter.fillRect(rect(), rgb(0.92, 0.96, 0.99));
            return;
        }
        // The stops are fractions of the stage's height, so the gradient stretches with whatever
        // is laid out on it.
        painter.fillRect(rect(), linearGradient(rect().topLeft(), rect().bottomLeft(),
                                                {{0, rgb(0.85, 0.92, 0.98)},
                                                 {0.2, rgb(0.88, 0.94, 0.99)},
                                                 {0.4, rgb(0.92, 0.96, 0.99)},
                                                 {0.6, rgb(0.96, 0.98, 0.99)},
                                                 {1.0, rgb(0.98, 0.99, 1.0)}}));
    }

private:
    bool m_gradient;
};

// Owns the output folder and the running count of images; the write functions below share one
// instance by reference.
class Writer {
public:
    explicit Writer(QString folder)
        : m_folder(std::move(folder)) {
        QDir().mkpath(m_folder);
    }

    // Renders `stage` at 1x and 2x as <name>@1x.png and <name>@2x.png.
    bool write(QWidget& stage, const QString& name) {
        // Showing the stage and draining the event queue settles layouts and pending updates, so
        // the size read below is final. Calling it on a stage that is already visible is harmless.
        stage.show();
        QApplication::processEvents();
        bool ok = true;
        for (const int scale : {1, 2}) {
            QImage image(stage.size() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            // Areas the stage does not paint stay transparent in the PNG.
            image.fill(Qt::transparent);
            stage.render(&image);
            const QString path =
                QDir(m_folder).filePath(name + QStringLiteral("@%1x.png").arg(scale));
            if (!image.save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                ok = false;
            }
            ++m_written;
        }
        return ok;
    }

    int written() const { return m_written; }

private:
    QString m_folder;
    int m_written = 0;
};

// A stage of `width` points holding one control through an OverhangItem, 24 points from
// every edge.
template <typename Control> void place(Stage& stage, Control* control, int width) {
    // The controls arrive without a parent. Adding a layout item, unlike addWidget(), does not
    // give the widget one, so it is set here; the stage then deletes the control when it goes out
    // of scope.
    control->setParent(&stage);
    auto* layout = new QVBoxLayout(&stage);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addItem(new OverhangItem(control, control->overhang()));
    // With the width pinned first, adjustSize() is left to find the height. The control's share is
    // the width less 48 points of margins, so 456 leaves 408.
    stage.setFixedWidth(width);
    stage.adjustSize();
}

// Sends the event straight to the editor, which works before the stage is shown or active. The
// editor reacts as if focused but does not become the application's focus widget.
void focus(PromptInputSection& section) {
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(section.editor(), &in);
}

// Simulates the pointer entering at the middle of the button's body. The button needs its final
// geometry first, since the point is computed from it.
void hover(KeyButton& button) {
    const QPointF centre = button.bodyRect().center();
    QEnterEvent enter(centre, button.mapToGlobal(centre), button.mapToGlobal(centre));
    QCoreApplication::sendEvent(&button, &enter);
}

bool writePrompts(Writer& writer) {
    // The text is 101 characters long, so left(100) drops only the last letter and ends in "128
    // bp", exactly filling the limit of 100 passed to the section below.
    const QString hundred = QStringLiteral(
        "dark techno with rolling sub bass, metallic hats, distant vocal chops and a long "
        "reverb tail, 128 bpm");
    struct Case {
        QString name;
        QString text;
        bool focused;
    };
    const QList<Case> cases{
        {QStringLiteral("prompt-empty"), QString(), false},
        {QStringLiteral("prompt-empty-focused"), QString(), true},
        {QStringLiteral("prompt-text"), QStringLiteral("dark techno, rolling bass"), false},
        {QStringLiteral("prompt-text-focused"), QStringLiteral("dark techno, rolling bass"), true},
        {QStringLiteral("prompt-at-limit"), hundred.left(100), true},
        {QStringLiteral("prompt-at-limit-resting"), hundred.left(100), false},
    };
    bool ok = true;
    for (const Case& c : cases) {
        Stage stage;
        auto* section = new PromptInputSection(c.text, {}, 100);
        place(stage, section, 456);
        // Sent after place(), when the section already belongs to the stage.
        if (c.focused)
            focus(*section);
        ok = writer.write(stage, c.name) && ok;
    }
    return ok;
}

bool writeSliders(Writer& writer) {
    bool ok = true;
    // The two ends of the 60 to 200 range and a value between them. Formatting drops the empty
    // fraction, so 60.0 gives the name "slider-60".
    for (const double value : {60.0, 120.0, 200.0}) {
        Stage stage;
        place(stage, new CustomBPMSlider(value, 60, 200, {}), 328);
        ok = writer.write(stage, QStringLiteral("slider-%1").arg(value)) && ok;
    }
    return ok;
}

bool writeKeys(Writer& writer) {
    // The two flags are independent, and the list covers their four combinations.
    struct Case {
        QString name;
        bool selected;
        bool hovered;
    };
    const QList<Case> cases{{QStringLiteral("key-plain"), false, false},
                            {QStringLiteral("key-hovered"), false, true},
                            {QStringLiteral("key-selected"), true, false},
                            {QStringLiteral("key-selected-hovered"), true, true}};
    bool ok = true;
    for (const Case& c : cases) {
        Stage stage;
        auto* button = new KeyButton(MusicalKey::cSharpMinor, c.selected, {});
        // 113 less the margins leaves 65 points, close to a key's width in the six-column grid of
        // writeComposerSample().
        place(stage, button, 113);
        // Shown ahead of write() so that the layout has placed the button before hover() reads its
        // body rectangle and maps it to global coordinates.
        stage.show();
        if (c.hovered)
            hover(*button);
        ok = writer.write(stage, c.name) && ok;
    }
    return ok;
}

bool writeStems(Writer& writer) {
    bool ok = true;
    for (const StemType stem : StemType::allCases()) {
        for (const bool selected : {false, true}) {
            Stage stage;
            place(stage, new StemSelectionButton(stem, selected, {}), 456);
            // The stem's raw value becomes part of the file name, so it has to be unique among the
            // stems or one picture would overwrite another.
            const QString name = QStringLiteral("stem-%1-%2")
                                     .arg(stem.rawValue(), selected ? QStringLiteral("selected")
                                                                    : QStringLiteral("plain"));
            ok = writer.write(stage, name) && ok;
        }
    }
    return ok;
}

// Every icon at three sizes, with its name.
class IconSheet : public QWidget {
public:
    IconSheet() {
        setAttribute(Qt::WA_DontShowOnScreen);
        // Seventeen rows of 40 points, with 14 points above and below. The 17 must match the
        // number of names in paintEvent(), or added rows would run off the bottom.
        setFixedSize(520, 28 + 17 * 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        static const char16_t* const names[] = {u"mic.fill",
                                                u"circle.grid.2x2.fill",
                                                u"waveform",
                                                u"music.note",
                                                u"checkmark",
                                                u"bolt.fill",
                                                u"exclamationmark.circle.fill",
                                                u"square.stack.3d.up",
                                                u"play.fill",
                                                u"pause.fill",
                                                u"clock",
                                                u"trash",
                                                u"square.and.arrow.down",
                                                u"eye.fill",
                                                u"eye.slash.fill",
                                                u"arrow.right",
                                                u"person.badge.plus"};
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const TextStyle caption{11, QFont::Medium, grey(0.35)};
        // Top of the 12-point icon in the current row. The larger icons and the caption start 4 or
        // 8 points higher, so that everything in a row is centred on y + 6; in the first row that
        // is 20, with the largest icon spanning 6 to 38.
        qreal y = 14;
        for (const char16_t* name : names) {
            const QPainterPath glyph = icons::named(QStringView(name));
            icons::drawIcon(painter, glyph, QRectF(14, y, 12, 12), ink());
            icons::drawIcon(painter, glyph, QRectF(40, y - 4, 20, 20), ink());
            icons::drawIcon(painter, glyph, QRectF(72, y - 8, 32, 32), ink());
            caption.draw(painter, QRectF(120, y - 4, 380, 20), QString::fromUtf16(name));
            y += 40;
        }
    }
};

// The composer column's inputs as the composer lays them out: 36 points of padding in a
// 480-point column, the key grid of 6 columns with 4 points between buttons.
bool writeComposerSample(Writer& writer) {
    Stage stage(true);
    // The padding leaves 408 points for the column, the same width the single prompt gets on its
    // 456-point stage.
    stage.setFixedWidth(480);
    auto* column = new QVBoxLayout(&stage);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(24);

    // The controls here take the stage as parent in their constructors, so place() is not needed.
    auto* prompt = new PromptInputSection(QStringLiteral("dark techno"), {}, 100, &stage);
    column->addItem(new OverhangItem(prompt, prompt->overhang()));
    auto* slider = new CustomBPMSlider(128, 60, 200, {}, &stage);
    column->addItem(new OverhangItem(slider, slider->overhang()));

    auto* keys = new QGridLayout;
    keys->setHorizontalSpacing(4);
    keys->setVerticalSpacing(4);
    int index = 0;
    for (const MusicalKey key : MusicalKey::majorKeys()) {
        auto* button = new KeyButton(key, key == MusicalKey::gMajor, {}, &stage);
        // Fills the grid row by row: index 7 lands in row 1, column 1.
        keys->addItem(new OverhangItem(button, KeyButton::overhang()), index / 6, index % 6);
        ++index;
    }
    // Equal stretch shares the width evenly: 408 less five gaps of 4 is 388, or about 64.7 points
    // a column.
    for (int c = 0; c < 6; ++c)
        keys->setColumnStretch(c, 1);
    // The column takes ownership of the nested layout, so it needs no parent of its own.
    column->addLayout(keys);

    auto* stems = new QVBoxLayout;
    stems->setSpacing(6);
    for (const StemType stem : StemType::allCases()) {
        auto* button = new StemSelectionButton(stem, stem == StemType::drums, {}, &stage);
        stems->addItem(new OverhangItem(button, StemSelectionButton::overhang()));
    }
    column->addLayout(stems);
    // Called once all the rows are in, since the height depends on them.
    stage.adjustSize();
    return writer.write(stage, QStringLiteral("composer-sample"));
}

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, because that is when Qt picks its platform
    // plugin. A value already in the environment wins, and otherwise no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Comes after the application object, which Qt's font handling relies on, and before any
    // control is built.
    registerCustomFont();

    // The first argument names the output folder, with a compiled-in default. The constructor
    // creates the folder before anything is rendered.
    Writer writer(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUORVEL_PREVIEW_DIR));
    // Each later step is called on the left of &&, so one failure neither skips the rest nor gets
    // lost.
    bool ok = writePrompts(writer);
    ok = writeSliders(writer) && ok;
    ok = writeKeys(writer) && ok;
    ok = writeStems(writer) && ok;
    IconSheet sheet;
    ok = writer.write(sheet, QStringLiteral("icons")) && ok;
    ok = writeComposerSample(writer) && ok;
    // Wraps the writer so that the library code needs only a callable; these pictures also enter
    // the writer's count.
    ok = writeLibraryList(
             [&](QWidget& stage, const QString& name) { return writer.write(stage, name); }) &&
         ok;
    // Reports through a number: negative counts as failure, while zero or more passes.
    ok = preview::writeComposerScreens(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                                : QStringLiteral(QUORVEL_PREVIEW_DIR)) >= 0 &&
         ok;
    ok = writeSignInPreviews(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QStringLiteral(QUORVEL_PREVIEW_DIR)) &&
         ok;
    std::printf("%d images written\n", writer.written());
    // A non-zero exit status lets a calling script or build step notice that some picture failed.
    return ok ? 0 : 1;
}
