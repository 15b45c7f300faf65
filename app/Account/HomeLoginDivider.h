#pragma once

#include "app/Shared/HomeKit/HomeFlippedView.h"

// The "其他方式" divider of the login window: the text centred between two hairlines.
class HomeLoginDivider final : public HomeFlippedView {
    Q_OBJECT
public:
    explicit HomeLoginDivider(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {0, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
