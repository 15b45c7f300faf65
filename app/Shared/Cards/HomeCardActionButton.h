#pragma once

#include "app/Shared/Cards/HomeCardActionButtonStyle.h"
#include "app/Shared/HomeKit/HomeHoverButton.h"

// The pill-shaped button of a card row: its label drawn in the style's colours, a hot fill while
// hovered and enabled, everything at 45 % while disabled; the pointing hand while enabled.
class HomeCardActionButton : public HomeHoverButton {
    Q_OBJECT
public:
    using Style = HomeCardActionButtonStyle;

    HomeCardActionButton(const QString &title, Style style, QWidget *parent = nullptr);

    const QString &label() const { return label_; }
    Style style() const { return style_; }

    // Its label's width in the action font (rounded up) + 22, 30 high.
    static QSizeF measure(const QString &title);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString label_;
    Style style_;
};
