/*
 * Gives widgets an accessible role and, where they support it, a press action. Setting a role
 * installs one factory for the process and stores the role as a dynamic property on the widget.
 * When Qt later asks for the widget's interface, the factory reads that property and builds the
 * view from it.
 */
#include "app/Home/HomeAccessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *roleProperty = "qvHomeAccessibleRole";

class HomeAccessibleView final : public QAccessibleWidget {
public:
    HomeAccessibleView(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {}

    QStringList actionNames() const override
    {
        // Only methods known to the meta-object are found, and the signature must match exactly.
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
};

QAccessibleInterface *homeAccessibleFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(roleProperty);
    // Null lets Qt try its other factories, so widgets without a role keep their usual interface.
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
    // Qt caches the interface it builds, so set the role before accessibility first queries the
    // widget.
    widget->setProperty(roleProperty, int(role));
}
