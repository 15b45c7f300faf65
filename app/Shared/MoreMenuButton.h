#pragma once

#include "app/Shared/IconOnlyButton.h"

#include <QAction>
#include <QList>

class QLabel;

// The dock's "more" control. With menu items set, a press opens a fresh menu of them next to the
// button; without, it is an ordinary button.
class MoreMenuButton final : public IconOnlyButton {
    Q_OBJECT
public:
    explicit MoreMenuButton(QWidget *parent = nullptr);

    const QList<QAction *> &menuItems() const { return menuItems_; }
    void setMenuItems(QList<QAction *> items) { menuItems_ = std::move(items); }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<QAction *> menuItems_;
};

// Gives a more button and its caption the looks of a control cell of `size`.
void configureMoreBarButton(MoreMenuButton &button, QLabel &label, const InClassTokens::ControlSize &size);
// The column of the button over its caption, arranged as a control cell.
QWidget *moreBarStack(MoreMenuButton &button, QLabel &label);
