/*
 * Maps a home tile's action to its label and icon through two separate, stateless switches that
 * must cover the same actions.
 */
#include "app/Home/HomeTileAction.h"

QString homeTileLabel(HomeTileAction action)
{
    switch (action) {
    case HomeTileAction::quickMeeting:
        return QStringLiteral("快速会议");
    case HomeTileAction::bookMeeting:
        return QStringLiteral("预约会议");
    case HomeTileAction::replay:
        return QStringLiteral("我的回放");
    case HomeTileAction::todo:
        // Breaks out so the final return also serves values without a case.
        break;
    }
    return QStringLiteral("我的待办");
}

InClassIcon homeTileIcon(HomeTileAction action)
{
    switch (action) {
    case HomeTileAction::quickMeeting:
        return InClassIcon::flashOn;
    case HomeTileAction::bookMeeting:
        return InClassIcon::calendar;
    case HomeTileAction::replay:
        return InClassIcon::play;
    case HomeTileAction::todo:
        // An action added without a case here would silently show the transcript icon.
        break;
    }
    return InClassIcon::transcript;
}
