/*
 * Shows ordered people page by page in a grid of reused cards. configure stores the people in wall
 * order, renderPage copies the current page's slice and fills the cells, and layOut computes all
 * geometry. The pager's callbacks go through changePage to the same renderPage, while a resize
 * runs layOut alone. layOut reads orderedPeople_, pagePeople_ and cells_ as they stand, so these
 * must be updated first.
 */
#include "app/RoomViews/MeetingNativeMemberWallView.h"

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/RoomViews/FlippedMeetingView.h"
#include "app/RoomViews/MeetingNativeMemberWallCellView.h"
#include "app/RoomViews/MeetingNativeMemberWallPagerView.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace Wall = MeetingNativeLogic::MemberWall;

MeetingNativeMemberWallView::MeetingNativeMemberWallView(const MeetingMemberWallStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , content_(new FlippedMeetingView(this))
    , pager_(new MeetingNativeMemberWallPagerView(meetingWallPager, st, this))
{
    pager_->hide();
    const QPointer<MeetingNativeMemberWallView> self(this);
    pager_->onPrev = [self] {
        if (self)
            self->changePage(-1);
    };
    pager_->onNext = [self] {
        if (self)
            self->changePage(+1);
    };
    pager_->raise();
}

int MeetingNativeMemberWallView::pageCount() const
{
    const int n = int(orderedPeople_.size());
    // Division rounded up: at six a page, 7 people give (7 + 5) / 6 = 2. An empty wall still
    // counts as one page.
    return std::max(1, (n + st_.peoplePerPage - 1) / st_.peoplePerPage);
}

int MeetingNativeMemberWallView::lastPage() const
{
    return orderedPeople_.empty() ? 0 : pageCount() - 1;
}

bool MeetingNativeMemberWallView::compact() const
{
    return std::max(width(), 1) < st_.compactBelow;
}

void MeetingNativeMemberWallView::configure(const std::vector<MeetingNativeWallPerson> &people)
{
    std::vector<Wall::MemberWallOrderItem> items;
    items.reserve(people.size());
    // The pointers refer into the caller's vector and serve only during this call; the records are
    // copied into orderedPeople_ below.
    QHash<QString, const MeetingNativeWallPerson *> byIdentity;
    for (const auto &person : people) {
        items.push_back({person.identity, person.isHost, person.isAdmin, person.isLocal, person.lastSpokeAt});
        byIdentity.insert(person.identity, &person); // a later record of one identity wins
    }
    // One card per identity: a repeated identity takes its first place in the order.
    orderedPeople_.clear();
    for (const QString &identity : Wall::order(items)) {
        // take() removes the entry, so a second occurrence of the identity finds null and adds no
        // card.
        if (const auto *person = byIdentity.take(identity))
            orderedPeople_.push_back(*person);
    }
    // The list may have shrunk: with page_ at 2 and only 7 people left, lastPage() is 1 and the
    // wall moves there.
    page_ = std::clamp(page_, 0, lastPage());
    renderPage();
}

void MeetingNativeMemberWallView::changePage(int delta)
{
    const int next = std::clamp(page_ + delta, 0, lastPage());
    if (next == page_)
        return;
    page_ = next;
    renderPage();
}

void MeetingNativeMemberWallView::renderPage()
{
    // On page 1 with 8 people and six a page, start is 6 and end is 8. The inner min keeps the
    // first iterator inside the list.
    const std::size_t start = std::size_t(page_) * std::size_t(st_.peoplePerPage);
    const std::size_t end = std::min(start + std::size_t(st_.peoplePerPage), orderedPeople_.size());
    pagePeople_.assign(orderedPeople_.begin() + std::ptrdiff_t(std::min(start, end)),
                       orderedPeople_.begin() + std::ptrdiff_t(end));
    while (cells_.size() < pagePeople_.size()) {
        auto *cell = new MeetingNativeMemberWallCellView(meetingWallCard, content_);
        cells_.push_back(cell);
    }
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        MeetingNativeMemberWallCellView *cell = cells_[i];
        if (i < pagePeople_.size()) {
            cell->show();
            cell->configure(pagePeople_[i], videoProvider ? videoProvider(pagePeople_[i]) : nullptr);
        } else {
            // A surplus cell also gives up its video view, so that it keeps no hold on one that
            // belongs on another card.
            cell->hide();
            cell->detachVideo();
        }
    }
    layOut();
}

void MeetingNativeMemberWallView::detachVideos()
{
    for (MeetingNativeMemberWallCellView *cell : cells_)
        cell->detachVideo();
}

std::vector<QRect> MeetingNativeMemberWallView::namePlates() const
{
    std::vector<QRect> plates;
    // isHidden() tells only of an explicit hide, so plates are reported even while the window
    // itself is not yet visible.
    for (const MeetingNativeMemberWallCellView *cell : cells_)
        if (!cell->isHidden())
            plates.push_back(cell->namePlate().translated(cell->mapTo(this, QPoint(0, 0))));
    return plates;
}

void MeetingNativeMemberWallView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void MeetingNativeMemberWallView::layOut()
{
    const double W = std::max(width(), 1);
    const double H = std::max(height(), 1);
    const bool isCompact = W < st_.compactBelow;
    const MeetingWallMetrics &m = isCompact ? st_.compact : st_.regular;
    const int N = int(orderedPeople_.size());
    const int P = int(pagePeople_.size());
    const int perPage = st_.peoplePerPage;

    // Spares the pager a refresh on each resize. The second of three pages in a compact wall gives
    // "1/3/1".
    const QString signature =
        QStringLiteral("%1/%2/%3").arg(page_).arg(pageCount()).arg(isCompact ? QLatin1Char('1') : QLatin1Char('0'));
    if (signature != pagerSignature_) {
        pagerSignature_ = signature;
        pager_->configure(page_, pageCount(), isCompact);
    }

    const double pagerHeight = m.pagerHeight;
    const double A = N <= perPage ? H : std::max(H - (pagerHeight + st_.pagerGap), 1.0);
    // Counts everyone, not just this page, so a last page with one person keeps the card width of
    // a two-column grid.
    const int C = (N < 2 || (N <= 2 && isCompact)) ? 1 : 2;
    const int R = P == 0 ? 1 : (P + C - 1) / C;
    const double Ws = Wall::cardWidth(W, C, isCompact);
    const double Hs = Wall::cardHeight(A, R, isCompact);
    content_->setGeometry(0, 0, int(W), int(H));

    grid_ = {C, R, A, 0, 0, 0, {}};
    const int n = std::min(int(cells_.size()), P);
    if (n > 0) {
        // The tighter limit decides: Hs 150 allows a width of 200, so with Ws 260 the card is 200
        // by 150.
        const double w = std::min(Hs * 4.0 / 3.0, Ws);
        const double h = w * 3.0 / 4.0;
        // The smaller of a height limit and a width limit, each with its own lower bound.
        const double a = std::min(std::max(h - st_.avatarInsetY, st_.smallestAvatar),
                                  std::max(std::min(w - st_.avatarInsetX, m.largestAvatar), st_.avatarFloor));
        const double top = std::max((A - 2 * m.margin - (R - 1) * m.rowGap - R * h) / 2, 0.0) + m.margin;
        grid_.cardWidth = w;
        grid_.cardHeight = h;
        grid_.avatar = a;
        for (int i = 0; i < n; ++i) {
            const int r = i / C;
            const int c = i % C;
            // Each row is centred by its own count: with 5 people in 2 columns, row 2 holds min(5
            // - 4, 2) = 1 card.
            const int k = std::min(P - r * C, C);
            const double left = std::max((W - 2 * m.margin - (k - 1) * m.columnGap - k * w) / 2, 0.0) + m.margin;
            const QRectF card(left + c * (w + m.columnGap), top + r * (h + m.rowGap), w, h);
            grid_.cards.push_back(card);
            cells_[std::size_t(i)]->setGeometry(a, m.cardCorner);
            cells_[std::size_t(i)]->setGeometry(card.toRect());
        }
    }

    // The pager stands 6 above the bottom edge (top-left coordinates: H - 6 - height).
    const int fitting = pager_->sizeHint().width();
    const double Wp = fitting <= st_.pagerMinWidth ? st_.pagerMinWidth : fitting;
    pager_->setGeometry(int(std::round((W - Wp) / 2)), int(H - st_.pagerGap - pagerHeight), int(Wp), int(pagerHeight));
    pager_->setVisible(N > perPage);
    // content_ covers the whole wall, so the pager has to be stacked above it to be seen and
    // clicked.
    pager_->raise();
}
