/*
 * Declares the pill that shows the member wall's position and offers a step to either side. The
 * owner pushes page, page count and compactness in through configure and gets the steps back
 * through onPrev and onNext. The pill declares no field for the page, so the owner remains the one
 * that knows it.
 */
#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"

#include <QWidget>

#include <functional>

class IconOnlyButton;
class QLabel;

// The page pill under the member wall: previous, "page/total", next.
class MeetingNativeMemberWallPagerView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeMemberWallPagerView(const MeetingWallPagerStyle &st = meetingWallPager,
                                              const MeetingMemberWallStyle &wall = meetingMemberWall,
                                              QWidget *parent = nullptr);

    std::function<void()> onPrev;
    std::function<void()> onNext;

    void configure(int page, int pageCount, bool compact);

    IconOnlyButton &prevButton() const { return *prevButton_; }
    IconOnlyButton &nextButton() const { return *nextButton_; }
    QLabel &pageLabel() const { return *pageLabel_; }
    bool compact() const { return compact_; }
    int pillHeight() const;
    int buttonSize() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    IconOnlyButton *makeButton(bool previous);
    void layOut();

    // Both styles are held by value, so the objects passed to the constructor need not outlive the
    // widget.
    MeetingWallPagerStyle st_;
    MeetingMemberWallStyle wall_;
    IconOnlyButton *prevButton_;
    QLabel *pageLabel_;
    IconOnlyButton *nextButton_;
    bool compact_ = false;
};
