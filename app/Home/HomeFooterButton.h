#pragma once

#include "app/Shared/HomeKit/HomeHoverButton.h"

#include <functional>

// The side column's footer line (privacy policy and version), a button drawn as quiet text under a
// hairline.
class HomeFooterButton : public HomeHoverButton {
    Q_OBJECT
public:
    explicit HomeFooterButton(const QString &text = {}, QWidget *parent = nullptr);

    std::function<void()> onTap;

    const QString &footerText() const { return text_; }
    // Replaces the text and the accessible name.
    void setFooterText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};
