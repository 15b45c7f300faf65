#pragma once

#include "app/Shared/HomeKit/HomePassthroughImageView.h"
#include "app/Shared/InClassIcon.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

// The rounded text-entry box of the account windows: a leading icon, the text field and an
// optional trailing accessory (a clear button, a send-code button). Its owner sizes it.
class HomeInputBox final : public QWidget {
    Q_OBJECT
public:
    HomeInputBox(InClassIcon icon, const QString &placeholder, QWidget *parent = nullptr);

    QLineEdit &field() { return *field_; }
    InClassIcon icon() const { return icon_; }
    QWidget *accessory() const { return accessory_; }
    double accessoryWidth() const { return accessoryWidth_; }
    // Puts `view` at the right end in place of an earlier accessory, which is deleted.
    void setAccessory(QWidget *view, double width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutParts();

    QLineEdit *field_;
    InClassIcon icon_;
    HomePassthroughImageView *iconView_;
    QPointer<QWidget> accessory_;
    double accessoryWidth_ = 0;
};
