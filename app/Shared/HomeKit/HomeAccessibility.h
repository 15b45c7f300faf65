#pragma once

#include <QAccessible>

class QWidget;

// Gives a plain home view an accessible role of its own (a clickable card is a button, an inert
// one a group). A view with a `bool accessibilityPress()` invokable also answers the press action;
// one with a `QWidgetList accessibilityChildren()` invokable that answers a non-empty list has
// exactly those children.
void setHomeAccessibleRole(QWidget *widget, QAccessible::Role role);
