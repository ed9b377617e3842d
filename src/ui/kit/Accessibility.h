#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLatin1String>
#include <QWidget>

namespace quorvel::accessibility {

// Gives every widget of the class `Widget` (that class exactly, not its subclasses) the
// accessible interface `Interface(widget)`. Screen readers ask Qt for a widget's interface
// the first time they meet it, which can be while it is being built (its first child widget
// announces itself to its parent), so the factory has to be there before any such widget
// exists: QUORVEL_ACCESSIBLE_INTERFACE installs it when the application starts.
template <typename Widget, typename Interface> void provide() {
    static const bool installed = [] {
        QAccessible::installFactory(
            [](const QString& className, QObject* object) -> QAccessibleInterface* {
                if (className != QLatin1String(Widget::staticMetaObject.className()))
                    return nullptr;
                auto* widget = qobject_cast<Widget*>(object);
                return widget ? new Interface(widget) : nullptr;
            });
        return true;
    }();
    Q_UNUSED(installed);
}

// Installs, when the application object is made, the interface `Interface` for the widgets
// of class `Widget`; used once, at namespace scope of the widget's source file.
#define QUORVEL_ACCESSIBLE_INTERFACE(Widget, Interface)                                            \
    static void provide##Widget##Accessible() {                                                    \
        ::quorvel::accessibility::provide<Widget, Interface>();                                    \
    }                                                                                              \
    Q_COREAPP_STARTUP_FUNCTION(provide##Widget##Accessible)

// A check button whose owner decides what it shows and acts on clicks (a key, a part, a
// switch, a filter): screen readers toggle it the way Space does, by a click, so the owner
// hears of it. (Qt's own interface flips the checked state behind the owner's back.) Its
// name is its accessible name, else its text. Unchecked kinds are pressed the same way.
class ToggleButtonAccessible : public QAccessibleWidget {
public:
    explicit ToggleButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::CheckBox) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    // A button of the kind that is not checkable (a menu button) is a plain button.
    QAccessible::Role role() const override {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == toggleAction() || action == pressAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == toggleAction() || action == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// A control with a value that screen readers read, set and step one step up or down
// (Increase, Decrease) as the arrow keys do (Right, Left). The widget's own interface says
// what a step is (`stepBy`) and gives the value's range.
class SteppedValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    SteppedValueAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {}

    virtual void stepBy(int steps) = 0;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == increaseAction())
            stepBy(1);
        else if (action == decreaseAction())
            stepBy(-1);
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == increaseAction())
            return {QStringLiteral("Right")};
        if (action == decreaseAction())
            return {QStringLiteral("Left")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// A widget that screen readers announce when it appears (AT-SPI's alert role): an error
// shown in place. Its accessible name is its message.
class AlertAccessible : public QAccessibleWidget {
public:
    explicit AlertAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
};

// A short-lived message about something just done (AT-SPI's notification role), announced
// when it appears. Its accessible name is its text.
class NotificationAccessible : public QAccessibleWidget {
public:
    explicit NotificationAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification) {}
};

// A top-level window drawn as a plain widget (AT-SPI's frame role, named by its title).
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Window) {}
};

// A group of related controls named by what they choose (AT-SPI's panel role).
class GroupAccessible : public QAccessibleWidget {
public:
    explicit GroupAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Grouping) {}
};

} // namespace quorvel::accessibility
