#pragma once

#include <QMargins>
#include <QPlainTextEdit>

namespace quorvel {

// The multi-line plain-text editor inside the description box: no frame, no background and
// no scroll bars of its own, so that the box drawn behind it shows through; the text is
// inset by `padding` from the editor's edges.
//
// A description is one short phrase: Tab and Shift+Tab move the keyboard focus on to the
// next or previous control and are never typed, nor is a tab character with any other
// modifier (pasted tabs become spaces); Ctrl+Enter asks for the description to be used
// (submitRequested).
class PromptEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PromptEditor(const QMargins& padding, QWidget* parent = nullptr);

signals:
    void submitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Pasted or dropped text has its tabs turned into spaces.
    void insertFromMimeData(const QMimeData* source) override;
};

} // namespace quorvel
