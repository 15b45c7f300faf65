/*
 * Gives widgets marked with a role property their own accessible interface. Setting a role
 * installs a factory once and marks the widget; when Qt asks for an interface, the factory answers
 * for marked widgets only. The interface then looks for the widget's optional press and children
 * methods by name and falls back to Qt's standard behaviour without them.
 */
#include "app/Shared/HomeKit/HomeAccessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace {

constexpr const char *roleProperty = "qvHomeAccessibleRole";

class HomeAccessibleView final : public QAccessibleWidget {
public:
    HomeAccessibleView(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {}

    // The count, child and index lookups all ask ownChildren, so they must keep the same fallback
    // or their indexes would disagree.
    int childCount() const override
    {
        const auto own = ownChildren();
        return own ? int(own->size()) : QAccessibleWidget::childCount();
    }

    QAccessibleInterface *child(int index) const override
    {
        const auto own = ownChildren();
        if (!own)
            return QAccessibleWidget::child(index);
        return index >= 0 && index < own->size() ? QAccessible::queryAccessibleInterface(own->at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto own = ownChildren();
        if (!own)
            return QAccessibleWidget::indexOfChild(child);
        // A null child, or one that is not in the list, gives -1.
        return child ? int(own->indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

    QStringList actionNames() const override
    {
        // The lookup needs the exact normalized signature, and the method must be invokable to be
        // found.
        if (widget()->metaObject()->indexOfMethod("accessibilityPress()") < 0)
            return QAccessibleWidget::actionNames();
        return {pressAction()};
    }

    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        bool pressed = false;
        QMetaObject::invokeMethod(widget(), "accessibilityPress", Q_RETURN_ARG(bool, pressed));
    }

private:
    // Asks the widget afresh on each call, so a changed list takes effect without notice. An empty
    // list counts as none and leaves the standard children in place.
    std::optional<QWidgetList> ownChildren() const
    {
        if (widget()->metaObject()->indexOfMethod("accessibilityChildren()") < 0)
            return std::nullopt;
        QWidgetList children;
        QMetaObject::invokeMethod(widget(), "accessibilityChildren", Q_RETURN_ARG(QWidgetList, children));
        if (children.isEmpty())
            return std::nullopt;
        return children;
    }
};

QAccessibleInterface *homeAccessibleFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(roleProperty);
    // Null leaves the object to Qt's other factories.
    if (!role.isValid())
        return nullptr;
    return new HomeAccessibleView(widget, QAccessible::Role(role.toInt()));
}

} // namespace

void setHomeAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(homeAccessibleFactory);
        return true;
    }();
    (void)installed;
    // The role is copied when the interface is created, so set it before the widget is first
    // queried.
    widget->setProperty(roleProperty, int(role));
}
