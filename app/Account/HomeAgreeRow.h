#pragma once

#include "app/Shared/HomeKit/HomeFlippedView.h"

#include <QFont>

#include <functional>

// The privacy-consent row of the login window: a drawn check box, a sentence and the policy title
// as a link. A click on the title opens the policy; any other click flips the box.
class HomeAgreeRow final : public HomeFlippedView {
    Q_OBJECT
public:
    explicit HomeAgreeRow(QWidget *parent = nullptr);

    std::function<void(bool)> onToggle;
    std::function<void()> onPrivacy;

    bool isOn() const { return isOn_; }
    // Where the policy title was last drawn; empty before the first drawing.
    QRectF privacyRect() const { return privacyRect_; }
    // A click at `point`, in the row's coordinates.
    void tap(QPointF point);

    QSize sizeHint() const override { return {0, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool isOn_ = false;
    QRectF privacyRect_;
    QFont textFont_;
    QString privacyText_ = QStringLiteral("《隐私政策》");
};
