#pragma once

#include "app/Home/HomeRailItem.h"
#include "app/Shared/HomeKit/HomeHoverButton.h"

// A rail button: an icon over its label, on a soft rounded block while selected or hovered.
class HomeRailItemButton : public HomeHoverButton {
    Q_OBJECT
public:
    explicit HomeRailItemButton(HomeRailItem item, QWidget *parent = nullptr);
    HomeRailItemButton(const QString &label, InClassIcon icon, QWidget *parent = nullptr);

    const std::optional<HomeRailItem> &item() const { return item_; }
    bool selectedState() const { return selectedState_; }
    void setSelectedState(bool selected);
    const QString &labelText() const { return labelText_; }
    InClassIcon iconValue() const { return iconValue_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<HomeRailItem> item_;
    bool selectedState_ = false;
    QString labelText_;
    InClassIcon iconValue_;
};
