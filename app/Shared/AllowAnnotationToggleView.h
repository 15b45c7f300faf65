#pragma once

#include "app/Shared/Style/AnnotationStyles.h"

#include <QWidget>

#include <functional>

class PassThroughImageView;
class PassThroughTextField;
class PassThroughView;

// The host's "允许参会者标注" switch: a pill with an icon, a caption unless compact, and an on/off
// track with a knob. It flips on the press and reports the new state; the owner's writes of `isOn`
// redraw it without a report.
class AllowAnnotationToggleView final : public QWidget {
    Q_OBJECT
public:
    struct Frames {
        QRectF icon, caption, track, knob; // the knob in the track's coordinates
    };

    explicit AllowAnnotationToggleView(bool compact, const AllowToggleStyle &st = allowToggle,
                                       QWidget *parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);
    bool compact() const { return compact_; }
    void setCompact(bool compact);
    void refresh();

    const AllowToggleLook &look() const { return on_ ? st_.on : st_.off; }
    Frames frames(QSizeF bounds) const;

    PassThroughImageView *iconView() const { return iconView_; }
    PassThroughTextField *textLabel() const { return textLabel_; }
    PassThroughView *switchTrack() const { return switchTrack_; }
    PassThroughView *switchKnob() const { return switchKnob_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void(bool)> onToggle;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    double captionWidth() const;
    void layoutChildren();

    const AllowToggleStyle &st_;
    bool on_ = false;
    bool compact_;
    PassThroughImageView *const iconView_;
    PassThroughTextField *const textLabel_;
    PassThroughView *const switchTrack_;
    PassThroughView *const switchKnob_;
};
