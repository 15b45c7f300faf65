#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"

#include <QWidget>

// The dark gradient behind a member card's name line: clear at its top edge, dark at the bottom.
class MeetingNativeWallCardOverlayView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeWallCardOverlayView(const MeetingWallCardStyle &st = meetingWallCard,
                                              QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor bottom_;
};
