#pragma once

#include "app/RoomViews/MeetingNativeWallPerson.h"
#include "app/RoomViews/MeetingRoomStyles.h"

#include <QWidget>

#include <functional>
#include <vector>

class FlippedMeetingView;
class MeetingNativeMemberWallCellView;
class MeetingNativeMemberWallPagerView;

// The paged grid of member cards that fills the stage while nobody shares: at most six people a
// page in wall order, 4:3 cards as large as the space allows, rows centred, a pager pill below
// past six people. It never scrolls. Its owner hands it people and a provider of ready video
// views; cards are reused and hidden, never destroyed, and a video view moves between cards.
class MeetingNativeMemberWallView final : public QWidget {
    Q_OBJECT
public:
    using VideoProvider = std::function<QWidget *(const MeetingNativeWallPerson &person)>;

    explicit MeetingNativeMemberWallView(const MeetingMemberWallStyle &st = meetingMemberWall,
                                         QWidget *parent = nullptr);

    // Orders the people (the input order breaks ties), keeps the page in range and shows it.
    void configure(const std::vector<MeetingNativeWallPerson> &people);
    // Every card lets go of its video view; cards, people and page stay.
    void detachVideos();
    VideoProvider videoProvider;

    FlippedMeetingView &content() const { return *content_; }
    const std::vector<MeetingNativeMemberWallCellView *> &cells() const { return cells_; }
    // The name plates of the cards on the page, in the wall's coordinates.
    std::vector<QRect> namePlates() const;
    MeetingNativeMemberWallPagerView &pager() const { return *pager_; }
    const std::vector<MeetingNativeWallPerson> &orderedPeople() const { return orderedPeople_; }
    const std::vector<MeetingNativeWallPerson> &pagePeople() const { return pagePeople_; }
    int page() const { return page_; }
    int pageCount() const;
    const QString &pagerSignature() const { return pagerSignature_; }
    bool compact() const;
    // The card grid's geometry from the last layout.
    struct Grid {
        int columns = 1, rows = 1;
        double availableHeight = 0;
        double cardWidth = 0, cardHeight = 0, avatar = 0;
        std::vector<QRectF> cards; // of the page's people, in the content's coordinates
    };
    const Grid &grid() const { return grid_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int lastPage() const;
    void changePage(int delta);
    void renderPage();
    void layOut();

    MeetingMemberWallStyle st_;
    FlippedMeetingView *content_;
    std::vector<MeetingNativeMemberWallCellView *> cells_;
    MeetingNativeMemberWallPagerView *pager_;
    std::vector<MeetingNativeWallPerson> orderedPeople_;
    std::vector<MeetingNativeWallPerson> pagePeople_;
    int page_ = 0;
    QString pagerSignature_;
    Grid grid_;
};
