#include "ui/composer/PromptEditor.h"

#include "ui/kit/Palette.h"
#include "ui/kit/TextStyle.h"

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
}

} // namespace quorvel
