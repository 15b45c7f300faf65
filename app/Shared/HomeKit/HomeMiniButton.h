#pragma once

#include "app/Shared/HomeKit/HomeHoverButton.h"
#include "app/Shared/InClassIcon.h"

#include <optional>

// The small rounded text button of the home window and the windows opened from it, with an
// optional icon before its title, in four styles; a capsule unless a corner radius is set.
class HomeMiniButton : public HomeHoverButton {
    Q_OBJECT
public:
    enum class Style { primary, soft, ghost, link };

    HomeMiniButton(const QString &title, std::optional<InClassIcon> icon, Style style, QWidget *parent = nullptr);

    Style style() const { return style_; }
    const std::optional<InClassIcon> &icon() const { return icon_; }
    const QString &label() const { return label_; }
    void setLabel(const QString &label);
    const std::optional<double> &cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(std::optional<double> radius);

    // No width of its own; 40 high for primary, 34 for the others.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style style_;
    std::optional<InClassIcon> icon_;
    QString label_;
    std::optional<double> cornerRadius_;
};
