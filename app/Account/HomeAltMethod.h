#pragma once

#include "app/Shared/HomeKit/HomeFlippedView.h"
#include "app/Shared/InClassIcon.h"

#include <functional>

// One tile of the login window's alternative-methods row: a rounded icon square over its title.
class HomeAltMethod final : public HomeFlippedView {
    Q_OBJECT
public:
    HomeAltMethod(const QString &title, InClassIcon icon, QWidget *parent = nullptr);

    std::function<void()> onTap;
    const QString &title() const { return title_; }

    QSize sizeHint() const override { return {0, 92}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString title_;
    InClassIcon icon_;
};
