#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"

#include <QWidget>

class QLabel;

// The amber-on-dark warning shown while the local network is poor. Fixed texts; sized by them.
// Its owner shows, hides and places it.
class MeetingNativeNetworkBannerView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeNetworkBannerView(const MeetingNetworkBannerStyle &st = meetingNetworkBanner,
                                            QWidget *parent = nullptr);

    QLabel &iconLabel() const { return *iconLabel_; }
    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &detailLabel() const { return *detailLabel_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    MeetingNetworkBannerStyle st_;
    QLabel *iconLabel_;
    QLabel *titleLabel_;
    QLabel *detailLabel_;
    QString detail_;
};
