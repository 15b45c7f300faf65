#pragma once

#include "app/Shared/Cards/HomeCardMetaItem.h"
#include "app/Shared/HomeKit/HomeFlippedView.h"

#include <vector>

// Draws a card's meta line at its own width (HomeCardMetaLayout); never takes mouse events.
class HomeCardMetaView : public HomeFlippedView {
    Q_OBJECT
public:
    explicit HomeCardMetaView(QWidget *parent = nullptr);

    const std::vector<HomeCardMetaItem> &items() const { return items_; }
    void setItems(std::vector<HomeCardMetaItem> items);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<HomeCardMetaItem> items_;
};
