#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QMetaObject>
#include <QUuid>

namespace quorvel {

class AudioFileListView;

// The library list as screen readers see it: a list whose items are the cards, each named by
// what the card shows (the model's Qt::AccessibleTextRole, e.g. "dark techno - Bass, 0:12,
// 128 BPM, F#m, playing", or "Creating dark techno" for a sound being made), followed by the
// controls standing on the list (its message with Undo, the button clearing a search).
//
// A stored sound's card offers what its buttons and menu do: Press plays or stops it (named
// "Play" or "Stop"), "Save a Copy" opens the save panel, "Delete" deletes it, ShowMenu opens
// its menu (which holds the rest) and SetFocus makes it the current card of the focused list.
//
// Qt's own item-view support would name the cards but offer only selecting them; this one
// replaces it for AudioFileListView.
class AudioFileListAccessible : public QAccessibleWidget {
public:
    explicit AudioFileListAccessible(AudioFileListView* view);
    ~AudioFileListAccessible() override;

    AudioFileListView* view() const;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    // The card of `row`, made once per row and kept while the row lasts.
    QAccessibleInterface* card(int row) const;
    // The controls on the list that are shown, in their order of creation.
    QList<QWidget*> shownControls() const;
    // Forgets the cards whose rows are gone.
    void dropRemovedCards();

    // The cards made so far, by the id of their sound.
    mutable QHash<QUuid, QAccessible::Id> m_cards;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quorvel
