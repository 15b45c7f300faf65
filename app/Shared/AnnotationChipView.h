#pragma once

#include "app/Shared/InClassIcon.h"
#include "app/Shared/Style/AnnotationStyles.h"

#include <QWidget>

#include <functional>
#include <optional>

class PassThroughImageView;
class PassThroughTextField;

// One rounded chip of the annotation toolbar row: a tool with icon and caption, a plain icon
// button, the colour dot, the stroke-width chip or the close chip. It draws its selected, pressed
// and idle looks and reports a click that ends inside it.
class AnnotationChipView final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { tool, icon, swatch, stroke, close };

    // Child frames in the chip's coordinates (y down); an empty frame hides nothing by itself.
    struct Frames {
        QRectF icon, caption, chevron;
        bool chevronVisible = false;
    };

    AnnotationChipView(Kind kind, std::optional<InClassIcon> icon, const QString &title,
                       const InClassTokens::TraySize &style, bool showsLabel, bool showsChevron,
                       const AnnotationChipStyle &st = annotationChip, QWidget *parent = nullptr);

    Kind kind() const { return kind_; }
    const QString &title() const { return title_; }
    const InClassTokens::TraySize &style() const { return style_; }
    bool showsLabel() const { return showsLabel_; }
    bool showsChevron() const { return showsChevron_; }

    // Stores the sizes and the caption flag (shown only with a title), re-measures and redraws.
    void applyStyle(const InClassTokens::TraySize &style, bool showsLabel);
    void refresh();

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    const std::optional<QColor> &swatchColor() const { return swatchColor_; }
    void setSwatchColor(std::optional<QColor> color);
    const std::optional<double> &strokePreview() const { return strokePreview_; }
    void setStrokePreview(std::optional<double> width);

    // The fill and border painted now (pressed, selected or idle).
    const BoxStyle &look() const { return look_; }
    // The width of the stroke chip's line for a preview width (none: the default width).
    double strokeLineWidth() const;
    Frames frames(QSizeF bounds) const;

    PassThroughImageView *iconView() const { return iconView_; }
    PassThroughTextField *label() const { return label_; }
    PassThroughImageView *chevronView() const { return chevronView_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor tint() const;
    double captionWidth() const;
    void layoutChildren();

    const AnnotationChipStyle &st_;
    const Kind kind_;
    const QString title_;
    const std::optional<InClassIcon> icon_;
    InClassTokens::TraySize style_;
    bool showsLabel_;
    const bool showsChevron_;
    bool selected_ = false;
    std::optional<QColor> swatchColor_;
    std::optional<double> strokePreview_;
    BoxStyle look_;
    PassThroughImageView *const iconView_;
    PassThroughTextField *const label_;
    PassThroughImageView *const chevronView_;
};
