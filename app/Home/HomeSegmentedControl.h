#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// The home window's tab switch: single selection among labelled segments, drawn only as a pill
// track with a white pill under the selected label. A click on a segment selects it and calls
// onAction; setting the selection from code calls nothing.
class HomeSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit HomeSegmentedControl(const QStringList &labels = {}, QWidget *parent = nullptr);

    std::function<void(int)> onAction;

    int segmentCount() const { return int(labels_.size()); }
    const QStringList &labels() const { return labels_; }
    void setLabels(const QStringList &labels);
    void setLabel(int segment, const QString &label);
    // -1 when no segment is selected.
    int selectedSegment() const { return selected_; }
    void setSelectedSegment(int segment);
    // The labels' font; the 14 pt medium system font when none is set.
    const std::optional<QFont> &labelFont() const { return font_; }
    void setLabelFont(std::optional<QFont> font);

    QRectF segmentRect(int segment) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QStringList labels_;
    int selected_ = -1;
    int pressedSegment_ = -1;
    std::optional<QFont> font_;
};
