#pragma once

#include "app/Shared/HomeKit/HomeFlippedView.h"

#include <functional>

// The home window's root view: after its own layout pass (a resize or a layout request) it calls
// onLayout, so the owner can place its panels again.
class HomeRootView : public HomeFlippedView {
    Q_OBJECT
public:
    using HomeFlippedView::HomeFlippedView;

    std::function<void()> onLayout;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
