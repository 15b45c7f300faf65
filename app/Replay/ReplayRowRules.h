#pragma once

#include "app/Meeting/ReplayItem.h"
#include "app/Shared/Cards/HomeCardRowView.h"

#include <functional>
#include <utility>
#include <vector>

class QWidget;

// What the replay rows offer for an item.
namespace ReplayRowRules {

// The opacity of a row whose replay cannot be played.
inline constexpr double kDimmedOpacity = 0.72;

// Status exactly "ok".
bool playable(const ReplayItem &item);
// canRate when the server sent it, else any role but the teacher's.
bool rateable(const ReplayItem &item);
// A score of 1 to 3.
bool rated(const ReplayItem &item);
// Draws the whole row, children included, at kDimmedOpacity through an opacity effect.
void dim(QWidget &row);

// A row's actions: what each button does, and its title and style.
template <class Kind> using Actions = std::vector<std::pair<Kind, HomeCardRowView::ActionSpec>>;

template <class Kind> std::vector<HomeCardRowView::ActionSpec> specs(const Actions<Kind> &actions)
{
    std::vector<HomeCardRowView::ActionSpec> result;
    for (const auto &action : actions)
        result.push_back(action.second);
    return result;
}

template <class Kind> std::vector<Kind> kinds(const Actions<Kind> &actions)
{
    std::vector<Kind> result;
    for (const auto &action : actions)
        result.push_back(action.first);
    return result;
}

// Calls the callback of the pressed button's kind; an index outside `kinds` does nothing.
template <class Kind, class Callback> void perform(const std::vector<Kind> &kinds, int index, Callback &&callbackFor)
{
    if (index < 0 || std::size_t(index) >= kinds.size())
        return;
    if (const std::function<void()> &callback = callbackFor(kinds[std::size_t(index)]))
        callback();
}

} // namespace ReplayRowRules
