#pragma once

#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeDialog.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace qv::test {

// Answers the next menu that pops up (a bounded while, `tries` looks 10 ms apart): records its
// titles and picks `title`, or dismisses it when no item has that title.
inline void pickFromNextMenu(const QString &title, QStringList *items, int tries = 300)
{
    QTimer::singleShot(10, qApp, [title, items, tries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            if (tries > 0)
                pickFromNextMenu(title, items, tries - 1);
            return;
        }
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            *items << action->text();
            if (action->text() == title)
                chosen = action;
        }
        if (!chosen) {
            menu->close();
            return;
        }
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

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
