#pragma once

#include <QWidget>

class NetworkQualityBannerView;

// The floating window of the weak-network banner: frameless, above other windows at level 1001,
// never activated, transparent to the mouse and left out of every screen capture; see-through
// only where a compositing manager draws it. Sized to its view.
class NetworkQualityBannerWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLevel = 1001;

    NetworkQualityBannerWindow();

    NetworkQualityBannerView &view() const { return *view_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    NetworkQualityBannerView *view_;
};
