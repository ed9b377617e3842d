/*
 * Presents the sound list to assistive technology as one flat list: the model's rows come first as
 * cards, followed by the visible controls that sit on the view. Card objects are made on demand,
 * registered with Qt's accessibility registry and remembered by sound id, so the same sound keeps
 * the same object when rows move. Each card holds only a view pointer and a persistent index, and
 * reads name, state and actions live from the model and from LibraryActions. Model signals drop
 * cards whose rows are gone and announce reorderings and name changes. Requested actions go
 * through the view's LibraryActions, mostly after making the card current.
 */
#include "ui/library/AudioFileListAccessible.h"

#include "core/AudioFileListModel.h"
#include "ui/library/AudioFileListView.h"
#include "ui/library/CardMenu.h"
#include "ui/library/LibraryActions.h"

#include <QMenu>
#include <QUuid>
#include <QWidget>
#include <QWindow>

namespace quorvel {

namespace {

// These strings are the keys that actionNames() hands out and doAction() compares against. The
// first three also serve unchanged as the label the user hears, so rewording one changes both.
const QString saveCopyAction = QStringLiteral("Save a Copy");
const QString deleteAction = QStringLiteral("Delete");
const QString openTakeAction = QStringLiteral("Open Take");
const QString stopRunAction = QStringLiteral("Stop");

// One card of the list. It follows its sound (a persistent index) and reads everything from
// the view when asked, so it never says something stale.
class CardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardAccessible(AudioFileListView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index) {}

    // Points a card found by its sound's id at the row it was just asked for.
    void follow(const QModelIndex& index) {
        if (m_index != index)
            m_index = index;
    }
    const QPersistentModelIndex& index() const { return m_index; }

    // Guards nearly everything below: the card can still exist after its view is destroyed or its
    // row removed, and must then answer with empty values instead of touching either.
    bool isValid() const override { return m_view && m_index.isValid(); }
    // A card has no QObject behind it. The list's indexOfChild() relies on this null to tell cards
    // from real widgets.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return m_index.data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // The item rectangle is in viewport coordinates, while accessibility wants screen coordinates,
    // so it is shifted by the viewport's global origin.
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect card = m_view->visualRect(m_index);
        return card.translated(m_view->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        state.selected = m_view->selectionModel()->isSelected(m_index);
        // Both conditions are needed: the list keeps its current card when the keyboard focus
        // leaves it, and such a card must not be reported as focused.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        state.busy = processing();
        const QRect shown = m_view->viewport()->rect();
        // A card scrolled wholly out of the viewport still exists as a child; it is only flagged,
        // so clients can reach it and ask for focus, which scrolls it into view.
        if (!m_view->isVisible() || !m_view->visualRect(m_index).intersects(shown)) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    // The explicit cast matters: the action interface is a second base class, so its address
    // differs from that of this object, and the void pointer would lose that adjustment.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid())
            return {};
        if (m_view->actions().isRunCard(m_index.row())) {
            // The full mix plays once it can; Stop stops the run (or dismisses a failed one).
            QStringList names;
            // With a playable preview the list is Press, Stop, ShowMenu, SetFocus; without one it
            // starts at Stop.
            if (m_view->actions().runCardAt(m_index.row()).hasPreview())
                names.append(pressAction());
            return names + QStringList{stopRunAction, showMenuAction(), setFocusAction()};
        }
        // Reached only for cards that are not run cards. While one is processing, it can be
        // focused and nothing else.
        if (processing())
            return {setFocusAction()};
        if (m_view->actions().hasTake(m_index.row()))
            return {pressAction(), openTakeAction,   saveCopyAction,
                    deleteAction,  showMenuAction(), setFocusAction()};
        return {pressAction(), saveCopyAction, deleteAction, showMenuAction(), setFocusAction()};
    }

    QString localizedActionName(const QString& action) const override {
        if (action == pressAction())
            return playing() ? QStringLiteral("Stop") : QStringLiteral("Play");
        if (action == saveCopyAction || action == deleteAction || action == openTakeAction)
            return action;
        // Only the label changes once a run has ended; the key stays the same, so doAction() still
        // receives it and calls stopRun() in both cases.
        if (action == stopRunAction)
            return m_view && m_view->actions().runCardAt(m_index.row()).hasEnded()
                       ? QStringLiteral("Dismiss")
                       : stopRunAction;
        return QAccessibleActionInterface::localizedActionName(action);
    }

    QString localizedActionDescription(const QString& action) const override {
        if (action == pressAction())
            return playing() ? QStringLiteral("Stops the sound")
                             : QStringLiteral("Plays the sound");
        if (action == saveCopyAction)
            return QStringLiteral("Saves a copy of the sound");
        if (action == openTakeAction)
            return QStringLiteral("Opens the stems of the sound's run together");
        if (action == deleteAction)
            return QStringLiteral("Moves the sound to the trash; Undo brings it back");
        if (action == stopRunAction)
            return QStringLiteral("Stops this run; nothing of it is kept");
        return QAccessibleActionInterface::localizedActionDescription(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Space")};
        if (action == saveCopyAction)
            return {QStringLiteral("Ctrl+S")};
        if (action == openTakeAction)
            return {QStringLiteral("T")};
        // One key can stand for two actions because actionNames() never offers both on the same
        // card: run cards get Stop, stored sounds get Delete.
        if (action == deleteAction || action == stopRunAction)
            return {QStringLiteral("Delete")};
        if (action == showMenuAction())
            return {QStringLiteral("Shift+F10")};
        return {};
    }

    // Clients may ask for an action at any time, even one the card no longer offers, so validity
    // is checked again here. The order of the branches matters: focus, stop, press and menu come
    // before the processing() test and so still work on a card in the making, while save, open and
    // delete are blocked by it.
    void doAction(const QString& action) override {
        if (!isValid())
            return;
        const int row = m_index.row();
        if (action == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->setCurrentIndex(m_index);
            m_view->scrollTo(m_index);
        } else if (action == stopRunAction) {
            m_view->actions().stopRun(row);
        } else if (action == pressAction()) {
            // A stored sound, or a run's full mix once it can be played.
            m_view->setCurrentIndex(m_index);
            m_view->actions().togglePlayback(row);
        } else if (action == showMenuAction()) {
            m_view->setCurrentIndex(m_index);
            m_view->scrollTo(m_index);
            // The scroll above comes first so that the card's centre, where the menu opens, lies
            // in view. popup() returns at once, so the client's call does not wait for the menu to
            // close. A null menu means there is nothing to show.
            if (QMenu* menu = makeCardMenu(m_view->actions(), row, m_view))
                menu->popup(m_view->viewport()->mapToGlobal(m_view->visualRect(m_index).center()));
        } else if (processing()) {
            return;
        } else if (action == saveCopyAction) {
            m_view->setCurrentIndex(m_index);
            m_view->actions().saveCopy(row, m_view);
        } else if (action == openTakeAction) {
            m_view->setCurrentIndex(m_index);
            m_view->actions().openTake(row);
        } else if (action == deleteAction) {
            // Nothing may use the index after this call, since the row can be gone by the time it
            // returns.
            m_view->actions().deleteSound(row);
        }
    }

private:
    // An index whose row is gone yields an empty variant, which reads as false, so no check is
    // needed here. playing() does need one, because it goes through the view.
    bool processing() const { return m_index.data(AudioFileListModel::IsProcessingRole).toBool(); }
    bool playing() const { return isValid() && m_view->actions().isPlaying(m_index.row()); }

    QPointer<AudioFileListView> m_view;
    QPersistentModelIndex m_index;
};

} // namespace

AudioFileListAccessible::AudioFileListAccessible(AudioFileListView* view)
    : QAccessibleWidget(view, QAccessible::List) {
    QAbstractItemModel* model = view->listModel();
    // Stale cards are dropped before the reorder is announced, so a client that reacts by walking
    // the children meets none of them. The clean-up runs even with no client active, or removed
    // sounds would stay in the table.
    const auto changed = [this] {
        dropRemovedCards();
        if (QAccessible::isActive()) {
            QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reorder);
        }
    };
    // The connections are kept because the lambdas capture this object, which is no QObject: Qt
    // cuts them by itself only when the model or the view goes, not when this object does.
    m_connections = {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view, changed),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, changed),
        QObject::connect(model, &QAbstractItemModel::modelReset, view, changed),
        QObject::connect(model, &QAbstractItemModel::layoutChanged, view, changed),
        // A card that starts or stops playing, or whose length becomes known, says so anew.
        QObject::connect(model, &QAbstractItemModel::dataChanged, view,
                         [this](const QModelIndex& first, const QModelIndex& last) {
                             if (!QAccessible::isActive())
                                 return;
                             for (int row = first.row(); row <= last.row(); ++row) {
                                 const QModelIndex index = this->view()->listModel()->index(row, 0);
                                 const auto id = m_cards.constFind(
                                     index.data(AudioFileListModel::IdRole).toUuid());
                                 // A card nobody has asked for yet has no object to announce; it
                                 // will read the current name when it is made.
                                 if (id == m_cards.constEnd())
                                     continue;
                                 QAccessibleEvent named(QAccessible::accessibleInterface(*id),
                                                        QAccessible::NameChanged);
                                 QAccessible::updateAccessibility(&named);
                             }
                         }),
    };
}

AudioFileListAccessible::~AudioFileListAccessible() {
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    // The registry owns the card objects, so they are released by id and not with delete.
    for (const QAccessible::Id id : std::as_const(m_cards))
        QAccessible::deleteAccessibleInterface(id);
}

AudioFileListView* AudioFileListAccessible::view() const {
    return static_cast<AudioFileListView*>(widget());
}

// Makes the card on first request, which is why the table is mutable. Returns null for a row
// outside the model. Registering hands the object to Qt's registry, and only its id is kept here.
QAccessibleInterface* AudioFileListAccessible::card(int row) const {
    const QModelIndex index = view()->listModel()->index(row, 0);
    if (!index.isValid())
        return nullptr;
    // Keyed by the sound's id, which survives a new order of the rows (a persistent index
    // would not do as a hash key: it moves with its row).
    const QUuid id = index.data(AudioFileListModel::IdRole).toUuid();
    if (const auto known = m_cards.constFind(id); known != m_cards.constEnd()) {
        auto* card = static_cast<CardAccessible*>(QAccessible::accessibleInterface(*known));
        card->follow(index);
        return card;
    }
    auto* card = new CardAccessible(view(), index);
    m_cards.insert(id, QAccessible::registerAccessibleInterface(card));
    return card;
}

// An entry goes when its object is no longer registered or its persistent index has turned
// invalid. The iterator advances either by the increment or by what erase() returns, never both,
// so no entry is skipped.
void AudioFileListAccessible::dropRemovedCards() {
    for (auto entry = m_cards.begin(); entry != m_cards.end();) {
        auto* card = static_cast<CardAccessible*>(QAccessible::accessibleInterface(*entry));
        if (card && card->index().isValid()) {
            ++entry;
            continue;
        }
        QAccessible::deleteAccessibleInterface(*entry);
        entry = m_cards.erase(entry);
    }
}

// Only direct children count. The viewport is left out because the cards stand for its content,
// and menus and other windows because they do not sit on the list. Visibility is tested relative
// to the view, so a hidden list does not by itself lose its controls.
QList<QWidget*> AudioFileListAccessible::shownControls() const {
    QList<QWidget*> controls;
    for (QObject* child : view()->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && control != view()->viewport() && !control->isWindow() &&
            !qobject_cast<QMenu*>(control) && control->isVisibleTo(view()))
            controls.append(control);
    }
    return controls;
}

int AudioFileListAccessible::childCount() const {
    return view()->listModel()->rowCount() + int(shownControls().size());
}

// Cards take the first indexes and controls the rest. With 5 rows and 2 controls, 0 to 4 are
// cards, 5 and 6 are controls, and 7 gives null. childCount() and indexOfChild() must keep to the
// same numbering.
QAccessibleInterface* AudioFileListAccessible::child(int index) const {
    const int rows = view()->listModel()->rowCount();
    if (index < 0)
        return nullptr;
    if (index < rows)
        return card(index);
    const QList<QWidget*> controls = shownControls();
    return index - rows < controls.size()
               ? QAccessible::queryAccessibleInterface(controls.at(index - rows))
               : nullptr;
}

int AudioFileListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    if (child->object() == nullptr) {
        // The pointer is compared with the known cards before anything is read through it as a
        // card, so a foreign interface without an object simply gives -1.
        for (auto entry = m_cards.cbegin(); entry != m_cards.cend(); ++entry) {
            auto* card = static_cast<CardAccessible*>(QAccessible::accessibleInterface(*entry));
            if (card == child)
                return card->index().isValid() ? card->index().row() : -1;
        }
        return -1;
    }
    const int at = int(shownControls().indexOf(qobject_cast<QWidget*>(child->object())));
    // The inverse of child(): with 5 rows, the second control is at 1 and gets index 6.
    return at < 0 ? -1 : view()->listModel()->rowCount() + at;
}

QAccessibleInterface* AudioFileListAccessible::childAt(int x, int y) const {
    const QPoint point = view()->viewport()->mapFromGlobal(QPoint(x, y));
    // Controls lie over the cards, so they are tried first. Their geometry is relative to the
    // view, while rowAt() takes viewport coordinates, hence the two separate mappings of the same
    // point.
    for (QWidget* control : shownControls())
        if (control->geometry().contains(view()->mapFromGlobal(QPoint(x, y))))
            return QAccessible::queryAccessibleInterface(control);
    const int row = view()->rowAt(point);
    return row >= 0 ? card(row) : nullptr;
}

QAccessibleInterface* AudioFileListAccessible::focusChild() const {
    // Without keyboard focus on the list itself no card is reported, which matches the focused
    // flag in the card's state().
    if (!view()->hasFocus() || !view()->currentIndex().isValid())
        return nullptr;
    return card(view()->currentIndex().row());
}

} // namespace quorvel
