#pragma once

#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeDialog.h"
#include "tests/fixtures/NextMenu.h"

#include <QApplication>

namespace qv::test {

// The card on the room window, if any.
inline MeetingNativeSheetWindow *shownCard()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *card = qobject_cast<MeetingNativeSheetWindow *>(top); card && card->isVisible())
            return card;
    return nullptr;
}

// Clicks the card's button with this caption; false when there is none. Its action runs on a
// later turn.
inline bool press(QWidget &card, const QString &caption)
{
    for (MeetingNativeActionButton *button : card.findChildren<MeetingNativeActionButton *>())
        if (button->text() == caption) {
            button->click();
            return true;
        }
    return false;
}

} // namespace qv::test
