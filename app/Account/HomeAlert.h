#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <functional>

// The home window's informational alert: a message, an informative text, an optional accessory
// view above the buttons, and the buttons in order, laid out as the platform's alerts are. It is
// a sheet (window-modal) on `window`, else application-modal; Return presses none of its buttons
// (none keeps a key equivalent). The completion gets the index of the pressed button, or -1 when
// the alert was closed otherwise.
class HomeAlert final {
public:
    static QPointer<QMessageBox> present(QWidget *window, const QString &message, const QString &informative,
                                         const QStringList &buttons, std::function<void(int)> completion,
                                         QWidget *accessory = nullptr);
};
