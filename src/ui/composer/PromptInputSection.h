#pragma once

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace quorvel {

class PromptEditor;

// The description section of the composer: a header with the label "PROMPT" and a counter
// badge ("12/100"), over a 100-point box holding the multi-line editor. The text belongs to
// the owner: the section shows what `setText` gives it, and for every accepted edit it
// updates its copy, emits textChanged and then calls `onTextChange`, both with the new text.
// Edits are held to `maxCharacters` user-perceived characters; an edit that would add
// nothing within the limit is undone in the editor and not reported. Whether the editor
// has keyboard focus is mirrored to `isFocused` (focusedChanged); the owner takes focus
// away through the window, never through this section. (A window hands focus to its first
// focusable widget when it becomes active; an owner that wants the editor to start without
// focus holds the window's focus itself.) Clicks on the section never reach the widgets
// behind it.
class PromptInputSection : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool focused READ isFocused NOTIFY focusedChanged)

public:
    static constexpr qreal boxHeight = 100;
    static constexpr qreal boxRadius = 10;
    static constexpr qreal editorHeight = 80;
    static constexpr qreal headerSpacing = 12;

    PromptInputSection(const QString& text, std::function<void(const QString&)> onTextChange,
                       int maxCharacters, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool isFocused() const { return m_focused; }
    int maxCharacters() const { return m_maxCharacters; }
    void setOnTextChange(std::function<void(const QString&)> callback) {
        m_onTextChange = std::move(callback);
    }

    // The editor, for the owner's focus handling.
    PromptEditor* editor() const { return m_editor; }

    // Room around the body for the box's shadow (see OverhangItem).
    QMargins overhang() const;
    QRectF bodyRect() const;
    QRectF boxRect() const;
    QRectF counterRect() const;
    // The badge's fill as drawn now (it moves between its two colours over 0.15 s).
    QColor counterFill() const { return m_counterFill; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void focusedChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qreal headerHeight() const;
    QString counterText() const;
    void editorChanged();
    // Puts `text` into the editor without reporting it, with the insertion point at `cursor`.
    void showInEditor(const QString& text, int cursor);
    void setFocused(bool focused);
    void refreshCounter(bool animate);

    QString m_text;
    std::function<void(const QString&)> m_onTextChange;
    int m_maxCharacters;
    qsizetype m_count = 0;
    bool m_focused = false;
    bool m_showing = false;
    PromptEditor* m_editor;
    QVariantAnimation* m_counterAnimation;
    QColor m_counterFill;
};

} // namespace quorvel
