#pragma once

#include "app/Shared/InClassIcon.h"

#include <QWidget>

// Paints one icon, centred at the largest square that fits. Setting a property does not repaint
// by itself; the owner asks for it with update().
class InClassIconView final : public QWidget {
    Q_OBJECT
public:
    explicit InClassIconView(QWidget *parent = nullptr);

    InClassIcon icon() const { return icon_; }
    void setIcon(InClassIcon icon) { icon_ = icon; }
    const QColor &tint() const { return tint_; }
    void setTint(const QColor &tint) { tint_ = tint; }
    double iconSize() const { return iconSize_; }
    void setIconSize(double size);

    // Where the icon is painted: the largest square that fits, centred; empty in an empty view.
    QRectF iconRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    InClassIcon icon_ = InClassIcon::mic;
    QColor tint_;
    double iconSize_ = 20;
};
