#pragma once

#include <QPoint>

#include <algorithm>
#include <deque>

// Tells the moves of a window that our code places from the user's drags. The window manager
// reports our moves after the call, and two quick ones (a window followed through a brief frame)
// may both be reported after the second: every place this code put the window since the user last
// moved it counts as its own.
class OwnPlacements {
public:
    // This code puts the window at `at`.
    void placed(QPoint at)
    {
        places_.push_back(at);
        if (places_.size() > kKept)
            places_.pop_front();
    }
    // Whether this code has put the window anywhere yet.
    bool any() const { return !places_.empty(); }
    // Whether the window reported at `at` is at one of this code's places.
    bool ours(QPoint at) const { return std::ranges::find(places_, at) != places_.end(); }
    // The user moved the window to `at`: the places before are the user's to leave.
    void userMoved(QPoint at) { places_ = {at}; }

private:
    static constexpr std::size_t kKept = 8;
    std::deque<QPoint> places_;
};
