#pragma once

#include "app/Home/HomeLessonItem.h"
#include "app/Shared/Cards/HomeCardRowView.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <vector>

// One lesson of the to-do page as a card row: its time block, title, person and time texts, state
// chip and, by state, "进入课堂" (which, like a click on the row, runs onTap) or "评价" (onRate).
class TodoRowView final : public HomeCardRowView {
    Q_OBJECT
public:
    enum class Action { enter, rate };

    explicit TodoRowView(const HomeLessonItem &item, const QDateTime &now = QDateTime::currentDateTime(),
                         const QTimeZone &timeZone = QTimeZone::systemTimeZone(), QWidget *parent = nullptr);

    std::function<void()> onRate;
    const std::vector<Action> &actionKinds() const { return actionKinds_; }

    // The card's parts for a lesson.
    static std::vector<HomeCardMetaItem> metaItems(const HomeLessonItem &item, const QTimeZone &timeZone);
    static std::vector<Action> actions(const HomeLessonItem &item);
    static QString title(const HomeLessonItem &item);

private:
    void act(int index);

    std::vector<Action> actionKinds_;
};
