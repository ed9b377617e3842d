/*
 * Checks a prompt editor that limits its text to a number of characters as the user sees them,
 * first through the free functions that count and cut, then through the widget. The fixture puts a
 * section with a limit of 100 into a parent that counts presses, and collects what the section
 * tells its owner on two paths: the callback given to the constructor and the textChanged signal.
 * Edits enter through the editor; results are read from the section, the editor's own text and
 * rendered pixels. The last test builds its own window, because it needs a second widget that can
 * take the focus.
 */
#include "ui/composer/PromptInputSection.h"
#include "Rendering.h"
#include "ui/composer/CharacterLimit.h"
#include "ui/composer/PromptEditor.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A family of four joined by zero-width joiners: seven code points, eleven UTF-16 units,
// one character.
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80"
                                         "\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
const QString eAcute = QStringLiteral("e\u0301"); // e with a combining accent: one character

QString letters(int count, char16_t letter = u'a') {
    return QString(count, QChar(letter));
}

TEST(CharacterLimit, CountsAndCutsUserPerceivedCharacters) {
    EXPECT_EQ(characterCount(QString()), 0);
    EXPECT_EQ(characterCount(family), 1);
    // 3 letters, 1 accented letter and 1 family make 5 characters, although the string holds 3 + 2
    // + 11 = 16 UTF-16 units.
    EXPECT_EQ(characterCount(letters(3) + eAcute + family), 5);
    // The cut has to fall behind the whole family, at UTF-16 index 13. Cutting after 3 units would
    // leave half a surrogate pair.
    EXPECT_EQ(firstCharacters(letters(2) + family + eAcute, 3), letters(2) + family);
    EXPECT_EQ(firstCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

TEST(CharacterLimit, LimitRule) {
    struct Case {
        const char* name;
        QString current;
        QString proposed;
        // std::nullopt means that nothing is written. An empty string is a write like any other,
        // which is how clearing differs from a refused edit.
        std::optional<QString> written;
    };
    const QString hundred = letters(100);
    // The proposal is cut to 100 characters. Typing b after 100 letters gives the current text
    // again once cut, so nothing is written; typing it in the middle gives 101 characters whose
    // first 100 differ from the current text, so they are written. Text within the limit is
    // written even when it is unchanged.
    const Case cases[] = {
        {"150 pasted into an empty editor", QString(), letters(150), letters(100)},
        {"101st character typed at the end", hundred, hundred + u'b', std::nullopt},
        {"emoji as the 100th character", letters(99), letters(99) + family, letters(99) + family},
        {"accented letter as the 100th character", letters(99), letters(99) + eAcute,
         letters(99) + eAcute},
        {"emoji after 100 characters", hundred, hundred + family, std::nullopt},
        {"a character typed in the middle of 100 pushes the last one out", hundred,
         letters(50) + u'b' + letters(50), letters(50) + u'b' + letters(49)},
        {"the same text again is still written", QStringLiteral("techno"), QStringLiteral("techno"),
         QStringLiteral("techno")},
        {"clearing", QStringLiteral("techno"), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(limitedWrite(c.current, c.proposed, 100), c.written);
    }
}

// Records the presses that reach it.
class PressRecorder : public QWidget {
public:
    int presses = 0;

protected:
    // A child's press arrives here only if the child ignores it. The base class is not called, so
    // the event stays accepted and goes no further up.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class PromptInputSectionTest : public ::testing::Test {
protected:
    // No layout manages the section, so its size is set by hand and the host is made to fit it.
    PromptInputSectionTest() {
        section.resize(section.sizeHint());
        host.resize(section.size());
        QObject::connect(&section, &PromptInputSection::textChanged,
                         [this](const QString& text) { boundText = text; });
    }

    // Puts text into the editor as one edit, as a paste or a typed character does.
    void insert(const QString& text) { section.editor()->insertPlainText(text); }
    // Typing and insertion act at the cursor, so tests that add to the end of a preset text call
    // this first.
    void moveToEnd() { section.editor()->moveCursor(QTextCursor::End); }
    // Samples the badge's fill just inside its left edge, at mid-height. counterRect is used even
    // while no badge is painted; the sample then shows what lies behind it.
    QColor counterPixel(const QImage& image) const {
        const QRectF badge = section.counterRect();
        return test::colourAt(image, {badge.left() + 2, badge.center().y()});
    }

    // Keeps each callback value in order, so that a test can tell one report from several;
    // boundText holds only the latest signal value.
    QStringList reported;
    QString boundText;
    // The section's parent, declared first so that it outlives the section.
    PressRecorder host;
    // The callback appends to a member declared earlier, which is therefore alive as long as the
    // section is. If the host were destroyed first, it would try to delete this child, which was
    // not allocated with new.
    PromptInputSection section{QString(), [this](const QString& text) { reported.append(text); },
                               100, &host};
};

TEST_F(PromptInputSectionTest, PastingOverTheLimitKeepsTheFirstHundredAndReportsOnce) {
    insert(letters(150));
    EXPECT_EQ(section.text(), letters(100));
    EXPECT_EQ(boundText, letters(100));
    // One paste gives one report, already cut; the 150 letters are not reported first.
    EXPECT_EQ(reported, QStringList{letters(100)});
    EXPECT_EQ(section.editor()->toPlainText(), letters(100));
    EXPECT_EQ(section.editor()->textCursor().position(), 100);

    const QImage image = test::render(section, 2);
    // The section has not been shown, and the colour for a full text is expected at once, without
    // any animation time passing.
    EXPECT_COLOUR(counterPixel(image), rgb(0.8, 0.25, 0.25));
}

TEST_F(PromptInputSectionTest, TypingBeyondTheLimitWritesNothingAndUndoesTheKeystroke) {
    section.setText(letters(100));
    EXPECT_TRUE(reported.isEmpty()) << "the owner's own writes are not reported back";
    moveToEnd();
    QTest::keyClick(section.editor(), Qt::Key_B);
    EXPECT_TRUE(reported.isEmpty());
    // The string is still null, so no text has arrived through textChanged either, not even from
    // setText above.
    EXPECT_TRUE(boundText.isNull());
    EXPECT_EQ(section.text(), letters(100));
    // The editor is compared separately from the section, because the refused letter must vanish
    // from what the user sees as well.
    EXPECT_EQ(section.editor()->toPlainText(), letters(100));
}

TEST_F(PromptInputSectionTest, EmojiOfSeveralCodePointsAsTheHundredthCharacterIsAcceptedWhole) {
    section.setText(letters(99));
    moveToEnd();
    // 99 letters and the family make exactly 100 characters, though the text is 110 UTF-16 units
    // long. A limit on units would refuse or split it.
    insert(family);
    EXPECT_EQ(section.text(), letters(99) + family);
    EXPECT_EQ(reported, QStringList{letters(99) + family});
    const QImage image = test::render(section, 1);
    EXPECT_COLOUR(counterPixel(image), rgb(0.8, 0.25, 0.25));
}

TEST_F(PromptInputSectionTest, TypingReportsEveryChange) {
    // Keys arrive one by one, and each report carries the whole text so far, not just the new
    // letter.
    QTest::keyClicks(section.editor(), QStringLiteral("lo-fi"));
    EXPECT_EQ(reported,
              (QStringList{QStringLiteral("l"), QStringLiteral("lo"), QStringLiteral("lo-"),
                           QStringLiteral("lo-f"), QStringLiteral("lo-fi")}));
    EXPECT_EQ(boundText, QStringLiteral("lo-fi"));
}

TEST_F(PromptInputSectionTest, CounterAndPlaceholderFollowTheText) {
    const QRectF box = section.boxRect();
    const QRectF placeholder(box.left() + 16, box.top() + 18, 200, 16);
    {
        const QImage image = test::render(section, 2);
        // Empty: no badge (the header shows the backdrop there), a placeholder in grey 0.6.
        EXPECT_COLOUR(counterPixel(image), test::backdrop());
        // The exact number of text pixels depends on font and antialiasing, so a low threshold
        // merely shows that words are drawn there.
        EXPECT_GT(test::countNear(image, placeholder, grey(0.6), 0.08), 20);
    }
    insert(QStringLiteral("ambient pads"));
    const QImage image = test::render(section, 2);
    EXPECT_COLOUR(counterPixel(image), grey(0.145));
    // Where the placeholder's later words stood, beyond the typed text, the box is white.
    const QRectF beyondText(box.left() + 130, box.top() + 18, 90, 16);
    // At ratio 2 each unit of area covers 2 x 2 device pixels, hence the factor 4: all 5760 pixels
    // must be white. One leftover placeholder pixel fails the check.
    EXPECT_EQ(test::countNear(image, beyondText, QColor(Qt::white), 0.01), 90 * 16 * 4);
}

TEST_F(PromptInputSectionTest, CounterColourChangeIsAnimatedOverFifteenHundredthsOfASecond) {
    // Setting 99 letters before the window is shown gives a dark counter at rest, one character
    // short of the change.
    section.setText(letters(99));
    host.show();
    auto* animation = section.findChild<QVariantAnimation*>(QStringLiteral("counterFill"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(section.counterFill(), grey(0.145));

    moveToEnd();
    insert(QStringLiteral("z"));
    ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->duration(), 150);
    // Pausing stops the real clock, so that only the setCurrentTime calls below decide how far the
    // animation has come.
    animation->pause();
    animation->setCurrentTime(75);
    const QColor halfway = section.counterFill();
    // Red runs from 0.145 to 0.8, so a linear ramp would be at about 0.47 here. The wide bounds
    // leave room for the easing curve.
    EXPECT_GT(halfway.redF(), 0.3);
    EXPECT_LT(halfway.redF(), 0.7);
    animation->setCurrentTime(30); // ease-in: a fifth of the time is well under a fifth of the way
    // A fifth of the way is 0.2 * 0.655 = 0.131, so red has to be below 0.276 after 30 of the 150
    // milliseconds.
    EXPECT_LT(section.counterFill().redF() - 0.145, 0.2 * (0.8 - 0.145));
    animation->setCurrentTime(150);
    EXPECT_COLOUR(section.counterFill(), rgb(0.8, 0.25, 0.25));
    // With the animation stopped, the Running state expected below can come only from a new start.
    animation->stop();

    // Deleting back below the limit turns it dark again, animated the same way.
    QTest::keyClick(section.editor(), Qt::Key_Backspace);
    EXPECT_EQ(section.text(), letters(99));
    ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
    animation->setCurrentTime(150);
    EXPECT_COLOUR(section.counterFill(), grey(0.145));
}

TEST_F(PromptInputSectionTest, FocusIsMirroredAndChangesTheBox) {
    // A window gives focus to its first focusable widget when it becomes active; the owner
    // keeps it for itself, so that the editor starts without focus.
    host.setFocusPolicy(Qt::ClickFocus);
    host.setFocus();
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // The spy starts once the window is active, so focus changes during activation are not counted
    // among the two expected below.
    QSignalSpy mirrored(&section, &PromptInputSection::focusedChanged);
    const QRectF box = section.boxRect();
    const QPointF border(box.left() + 0.5, box.center().y());
    const QRectF placeholder(box.left() + 16, box.top() + 18, 200, 16);
    {
        const QImage image = test::render(section, 2);
        EXPECT_COLOUR(test::colourAt(image, border), grey(0.88));
    }

    // A click anywhere in the box puts the insertion point in the editor.
    QTest::mouseClick(&section, Qt::LeftButton, {},
                      QPoint(int(box.center().x()), int(box.bottom() - 4)));
    // The click was sent to the section itself, so the section must have handed the focus on to
    // its editor.
    EXPECT_TRUE(section.editor()->hasFocus());
    EXPECT_TRUE(section.isFocused());
    {
        const QImage image = test::render(section, 2);
        EXPECT_COLOUR(test::colourAt(image, border), grey(0.145));
        // The focused border also covers the second unit in from the edge.
        EXPECT_COLOUR(test::colourAt(image, {box.left() + 1.5, box.center().y()}), grey(0.145));
        // The placeholder gives way to the focus alone; the text is still empty.
        EXPECT_EQ(test::countNear(image, placeholder, grey(0.6), 0.08), 0);
    }

    // The owner drops focus through the window; the section follows.
    QApplication::focusWidget()->clearFocus();
    EXPECT_FALSE(section.isFocused());
    ASSERT_EQ(mirrored.count(), 2);
    EXPECT_EQ(mirrored.at(0).at(0).toBool(), true);
    EXPECT_EQ(mirrored.at(1).at(0).toBool(), false);
    const QImage image = test::render(section, 2);
    EXPECT_COLOUR(test::colourAt(image, border), grey(0.88));
    EXPECT_GT(test::countNear(image, placeholder, grey(0.6), 0.08), 20);
}

TEST_F(PromptInputSectionTest, SwallowsClicksOnItsBodyButNotOnTheShadowAroundIt) {
    const QRectF body = section.bodyRect();
    QTest::mouseClick(&section, Qt::LeftButton, {}, body.topLeft().toPoint() + QPoint(2, 2));
    EXPECT_EQ(host.presses, 0);
    // This point is 6 units below the body, where the section must ignore the press so that it
    // travels on to the host.
    QTest::mouseClick(&section, Qt::LeftButton, {},
                      QPoint(int(body.center().x()), int(body.bottom()) + 6));
    EXPECT_EQ(host.presses, 1);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The description is one short phrase: tab keys move on and are never typed, pasted tabs
// become spaces, and Ctrl+Enter asks for the description to be used.
TEST(PromptEditorKeys, TabIsNeverTypedAndCtrlEnterSubmits) {
    QWidget window;
    PromptInputSection section(QString(), {}, 100, &window);
    // Gives the focus somewhere to go. Tab and Shift+Tab both reach it, because the focus chain is
    // a ring. The window owns and deletes it.
    auto* after = new QPushButton(QStringLiteral("next"), &window);
    after->setFocusPolicy(Qt::TabFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    PromptEditor* editor = section.editor();
    QSignalSpy submitted(editor, &PromptEditor::submitRequested);
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool leaves; // the focus moves on
    };
    // With Ctrl held, the tab keys neither type anything nor move the focus.
    const Case cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, true},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, true},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, false},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have moved the focus to the button, so each row takes it back
        // before typing.
        editor->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(editor, QStringLiteral("dub"));
        QTest::keyClick(editor, c.key, c.modifiers);
        EXPECT_EQ(section.text(), QStringLiteral("dub"));
        EXPECT_EQ(editor->hasFocus(), !c.leaves);
        editor->clear();
    }
    EXPECT_EQ(submitted.count(), 0);

    editor->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(editor, QStringLiteral("dub"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    // The keypad's Enter is a different key from Return, and both must submit without adding a
    // line break.
    QTest::keyClick(editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(submitted.count(), 2);
    EXPECT_EQ(section.text(), QStringLiteral("dub"));
    QTest::keyClick(editor, Qt::Key_Return); // a plain Return still breaks the line
    EXPECT_EQ(section.text(), QStringLiteral("dub\n"));

    editor->clear();
    QApplication::clipboard()->setText(QStringLiteral("dark\ttechno"));
    editor->paste();
    EXPECT_EQ(section.text(), QStringLiteral("dark techno"));
}

} // namespace
} // namespace quorvel
