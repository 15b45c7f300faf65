#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QLabel;

struct NetworkQualityBannerStyle {
    QColor background;
    QColor border;
    QColor text;
    double radius;
    double titleFont;  // icon and title, semibold
    double detailFont; // the hint
    int spacing;
    int paddingX;
    int paddingY;
};

const NetworkQualityBannerStyle &networkQualityBanner();

// The weak-network warning: "⚠ 网络不佳" and a hint in warm text on a dark rounded box. Clicks
// pass through it. Sized to its labels plus the padding.
class NetworkQualityBannerView final : public QWidget {
    Q_OBJECT
public:
    explicit NetworkQualityBannerView(const NetworkQualityBannerStyle &st = networkQualityBanner(),
                                      QWidget *parent = nullptr);

    QLabel &iconLabel() const { return *iconLabel_; }
    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &detailLabel() const { return *detailLabel_; }
    // The labels' fitting size rounded up plus 28 by 18.
    QSize fittingSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *addLabel(const QString &text, double size, bool semibold);

    NetworkQualityBannerStyle st_;
    QHBoxLayout *stack_;
    QLabel *iconLabel_;
    QLabel *titleLabel_;
    QLabel *detailLabel_;
};
