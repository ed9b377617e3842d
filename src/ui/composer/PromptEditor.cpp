#include "ui/composer/PromptEditor.h"

#include "ui/kit/Palette.h"
#include "ui/kit/TextStyle.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

namespace quorvel {

PromptEditor::PromptEditor(const QMargins& padding, QWidget* parent)
    : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setViewportMargins(padding);
    document()->setDocumentMargin(0);
    // Lines wrap at the editor's width, so there is nothing to scroll sideways; without
    // this, an insertion point at the very end of a full line scrolls the text left.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0)
            horizontalScrollBar()->setValue(0);
    });
    setFont(TextStyle{14, QFont::Normal, grey(0.05)}.font());

    QPalette colours = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, Qt::transparent);
        colours.setColor(group, QPalette::Window, Qt::transparent);
        colours.setColor(group, QPalette::Text, grey(0.05));
        colours.setColor(group, QPalette::Highlight, ink().lighter(520));
        colours.setColor(group, QPalette::HighlightedText, grey(0.05));
    }
    setPalette(colours);
    setTabChangesFocus(true);
    setAccessibleName(QStringLiteral("Description"));
}

void PromptEditor::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Plain Tab and Shift+Tab never reach here (the window moves the focus); with
        // other modifiers a tab would be typed, so the key goes to the window instead.
        event->ignore();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ControlModifier)) {
        emit submitRequested();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptEditor::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText() || !source->text().contains(u'\t')) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QMimeData plain;
    plain.setText(source->text().replace(u'\t', u' '));
    QPlainTextEdit::insertFromMimeData(&plain);
}

} // namespace quorvel
