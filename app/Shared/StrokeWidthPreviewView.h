#pragma once

#include "app/Shared/Style/AnnotationStyles.h"

#include <QWidget>

// The width popover's line sample: a stroke width (a fraction of the shared picture's width) drawn
// as it would look on a picture `referenceWidth` pixels wide, capped to the view's height.
class StrokeWidthPreviewView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double referenceWidth = 1536;

    explicit StrokeWidthPreviewView(const StrokeWidthPreviewStyle &st = strokeWidthPreview, QWidget *parent = nullptr);

    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double width);
    double lineWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const StrokeWidthPreviewStyle &st_;
    double strokeWidth_ = 0.01;
};
