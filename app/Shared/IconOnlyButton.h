#pragma once

#include "app/Shared/InClassIcon.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <optional>

// A borderless button showing one vector icon: the circle of every dock control and the chevrons
// of the videos panel. It brightens its fill while hovered, shrinks while pressed and rings itself
// in the accent colour while it holds its window's focus.
class IconOnlyButton : public QAbstractButton {
    Q_OBJECT
public:
    IconOnlyButton(InClassIcon icon, const QString &desc, double pointSize, const QColor &tint,
                   const IconOnlyButtonStyle &st = iconOnlyButton, QWidget *parent = nullptr);

    // Replaces icon, size and tint.
    void setIcon(InClassIcon icon, const QString &desc, double pointSize, const QColor &tint);
    void setTint(const QColor &tint);
    const std::optional<QColor> &baseColor() const { return baseColor_; }
    // The fill when not hovered; none leaves the button unfilled.
    void setBaseColor(std::optional<QColor> color);
    void setBorderColor(const QColor &color);
    void setButtonStyle(const IconOnlyButtonStyle &st);

    InClassIcon icon() const { return icon_; }
    double pointSize() const { return pointSize_; }
    const QColor &tint() const { return tint_; }
    const QColor &borderColor() const { return borderColor_; }
    bool hovering() const { return hovering_; }
    const IconOnlyButtonStyle &buttonStyle() const { return st_; }

    // The fill as painted now (the base colour, blended toward the hover colour while hovered).
    std::optional<QColor> currentFill() const;
    // The square the icon sits in, centred: icon size plus padding.
    QRectF iconViewRect() const;
    // The scale the button is drawn at (1, or on its way to the pressed scale).
    double pressScale() const { return pressScale_; }
    // The focus ring's rectangle and corner radius, when the style has one.
    QRectF focusRingRect() const;
    double focusRingRadius() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void animatePressTo(double scale);

    IconOnlyButtonStyle st_;
    InClassIcon icon_;
    double pointSize_ = 0;
    QColor tint_;
    std::optional<QColor> baseColor_;
    QColor borderColor_ = Qt::transparent;
    bool hovering_ = false;
    double pressScale_ = 1;
    QVariantAnimation pressAnimation_;
};
