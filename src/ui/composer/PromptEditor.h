#pragma once

#include <QMargins>
#include <QPlainTextEdit>

namespace quorvel {

// The multi-line plain-text editor inside the description box: no frame, no background and
// no scroll bars of its own, so that the box drawn behind it shows through; the text is
// inset by `padding` from the editor's edges.
class PromptEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PromptEditor(const QMargins& padding, QWidget* parent = nullptr);
};

} // namespace quorvel
