/*
 * Turns a lesson into the texts, chip and buttons of a card row and routes button presses back to
 * the owner's callbacks. The constructor computes the parts through static helpers, hands them to
 * the base row and keeps the list of actions. The base reports a press by index, which act looks
 * up in that list. The lesson's state decides the button, while its role decides whose name is
 * shown.
 */
#include "app/Home/TodoRowView.h"

#include "app/Shared/Cards/ReplayCardTexts.h"

#include <QPointer>

namespace {

// Keeps the order of `actions`, so that a button's index is also the index of its kind in
// actionKinds_.
std::vector<HomeCardRowView::ActionSpec> actionSpecs(const std::vector<TodoRowView::Action> &actions)
{
    std::vector<HomeCardRowView::ActionSpec> specs;
    for (const TodoRowView::Action action : actions)
        specs.push_back({action == TodoRowView::Action::enter ? QStringLiteral("进入课堂") : QStringLiteral("评价"),
                         HomeCardActionButton::Style::primary, true});
    return specs;
}

} // namespace

TodoRowView::TodoRowView(const HomeLessonItem &item, const QDateTime &now, const QTimeZone &timeZone, QWidget *parent)
    : HomeCardRowView(HomeCardLeadView::Content::makeTime(homeCardTimeText(item.startTs, now, timeZone)), title(item),
                      metaItems(item, timeZone), actionSpecs(actions(item)), item.state == 1, std::nullopt, parent)
    , actionKinds_(actions(item))
{
    // The base class knows buttons by position alone; act gives the position its meaning.
    onAction = [this](int index) { act(index); };
}

void TodoRowView::act(int index)
{
    // The range check comes before the conversion to std::size_t, where a negative index would
    // become a huge one.
    if (index < 0 || std::size_t(index) >= actionKinds_.size())
        return;
    const std::function<void()> &callback = actionKinds_[std::size_t(index)] == Action::rate ? onRate : onTap;
    if (callback)
        callback();
}

std::vector<HomeCardMetaItem> TodoRowView::metaItems(const HomeLessonItem &item, const QTimeZone &timeZone)
{
    std::vector<HomeCardMetaItem> items;
    // Upper-casing makes the comparison ignore case: "host" and "HOST" both show the student. A
    // role that is neither shows both people, teacher first.
    const QString role = item.role.toUpper();
    const auto teacher = [&] {
        if (!item.hostName.isEmpty())
            items.push_back(HomeCardMetaItem::text(QStringLiteral("老师 ") + item.hostName));
    };
    const auto student = [&] {
        if (!item.participantName.isEmpty())
            items.push_back(HomeCardMetaItem::text(QStringLiteral("学生 ") + item.participantName));
    };
    if (role == QLatin1String("HOST")) {
        student();
    } else if (role == QLatin1String("PARTICIPANT")) {
        teacher();
    } else {
        teacher();
        student();
    }
    // Timestamps win over the ready-made texts. Without a start timestamp, startTime "09:00" and
    // endTime "09:45" give "09:00–09:45", and an empty endTime leaves "09:00". With neither kind
    // of start, the row has no time item.
    if (item.startTs >= 1) {
        QString time = homeCardHourMinute(item.startTs, timeZone);
        if (item.endTs > 0)
            time += QStringLiteral("–") + homeCardHourMinute(item.endTs, timeZone);
        items.push_back(HomeCardMetaItem::text(time));
    } else if (!item.startTime.isEmpty()) {
        items.push_back(HomeCardMetaItem::text(
            item.endTime.isEmpty() ? item.startTime : item.startTime + QStringLiteral("–") + item.endTime));
    }
    items.push_back(HomeCardMetaItem::makeChip(todoCardChip(item.state, item.canRate, item.starText)));
    if (const auto waiting = todoCardWaitingText(item.state, item.role, item.starText))
        items.push_back(HomeCardMetaItem::muted(*waiting));
    return items;
}

// At most one action per lesson: state 1 enters, state 2 rates if canRate is set, and any other
// case leaves the row without a button.
std::vector<TodoRowView::Action> TodoRowView::actions(const HomeLessonItem &item)
{
    if (item.state == 1)
        return {Action::enter};
    if (item.state == 2 && item.canRate)
        return {Action::rate};
    return {};
}

// Trimming serves the blank test alone: a name of spaces becomes the default title, but a real
// name keeps its outer spaces.
QString TodoRowView::title(const HomeLessonItem &item)
{
    return item.skuName.trimmed().isEmpty() ? QStringLiteral("课程") : item.skuName;
}
