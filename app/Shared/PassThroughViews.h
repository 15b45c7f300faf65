#pragma once

#include "app/Shared/InClassIcon.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QLabel>
#include <QWidget>

#include <optional>

// Views that never take a click: mouse events go to whatever lies beneath them.

// A painted box (a badge, a dot), or nothing.
class PassThroughView : public QWidget {
    Q_OBJECT
public:
    explicit PassThroughView(const BoxStyle &box = {}, QWidget *parent = nullptr);

    const BoxStyle &box() const { return box_; }
    void setBox(const BoxStyle &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BoxStyle box_;
};

// A label, optionally on a painted box (an initials avatar).
class PassThroughTextField : public QLabel {
    Q_OBJECT
public:
    explicit PassThroughTextField(const QString &text = {}, QWidget *parent = nullptr);

    void setBox(const BoxStyle &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BoxStyle box_;
};

// An icon image centred in the view, scaled down (never up) to fit; a content tint, when set,
// paints it in that colour instead of its own.
class PassThroughImageView : public QWidget {
    Q_OBJECT
public:
    explicit PassThroughImageView(QWidget *parent = nullptr);

    const std::optional<InClassIconImage> &image() const { return image_; }
    void setImage(std::optional<InClassIconImage> image);
    const std::optional<QColor> &contentTint() const { return contentTint_; }
    void setContentTint(std::optional<QColor> tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<InClassIconImage> image_;
    std::optional<QColor> contentTint_;
};
