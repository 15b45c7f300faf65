/*
 * Builds a message box on the heap and opens it without blocking; the box deletes itself when
 * closed, so no caller keeps or frees it.
 */
#include "app/Account/HomeAboutBox.h"

#include "sdk/DeviceMeta.h"

#include <QMessageBox>

namespace HomeAboutBox {

void show(QWidget *parent)
{
    // The box attaches to the top-level window of the given widget, so any child widget may be
    // passed.
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("关于青岚书苑"),
                                QStringLiteral("青岚书苑\n版本 ") + DeviceMeta::appVersion(), QMessageBox::Ok,
                                parent ? parent->window() : nullptr);
    box->setObjectName(QStringLiteral("homeAboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

} // namespace HomeAboutBox
