#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace quorvel {

// A short message over the foot of the library list: what just happened to a sound ("Saved
// a copy to ...", "Deleted ...", or why it failed), on a dark capsule (a red one for a
// failure), with an optional action button ("Undo"). It goes by itself after a few seconds,
// when its button is pressed, or when the next message takes its place. Screen readers hear
// each message as it appears.
class LibraryMessage : public QWidget {
    Q_OBJECT

public:
    enum class Kind { info, failure };

    static constexpr int showMilliseconds = 6000;

    explicit LibraryMessage(QWidget* parent = nullptr);

    // Shows `text` (and, when `action` is not empty, a button of that label that runs
    // `onAction` and dismisses the message).
    void showMessage(Kind kind, const QString& text, const QString& action = {},
                     std::function<void()> onAction = {});
    void dismiss();

    Kind kind() const { return m_kind; }
    QString text() const;
    // The action button; hidden while the message has no action.
    QPushButton* actionButton() const { return m_action; }
    // The timer that dismisses the message.
    QTimer* expiry() const { return m_expiry; }

    // Where the message stands in a list of `area` (its parent's rectangle): centred, 16
    // points over the bottom, at most 32 points narrower than the list.
    QRect placement(const QRect& area) const;

signals:
    // The message appeared or went.
    void visibilityChanged(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind = Kind::info;
    QLabel* m_label;
    QPushButton* m_action;
    QTimer* m_expiry;
    std::function<void()> m_onAction;
};

} // namespace quorvel
