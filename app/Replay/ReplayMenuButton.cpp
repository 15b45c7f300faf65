/*
 * Keeps a list of titles and a selected index, and builds a fresh menu from them at each press, so
 * the check mark follows the latest pick. A chosen action goes through pick, which stores the
 * index and then tells the owner.
 */
#include "app/Replay/ReplayMenuButton.h"

#include "app/Shared/MenuPopUp.h"

#include <QMenu>

// The base class is initialised before the members, so titles is read here before it is moved
// away. An initial index out of range gives an empty title and a menu with nothing checked.
ReplayMenuButton::ReplayMenuButton(QStringList titles, int initial, std::optional<QString> menuHeader, QWidget *parent)
    : ReplayPillButton(initial >= 0 && initial < titles.size() ? titles[initial] : QString(), parent)
    , selectedIndex(initial)
    , menuTitles_(std::move(titles))
    , menuHeader_(std::move(menuHeader))
{
    connect(this, &QPushButton::clicked, this, &ReplayMenuButton::showMenu);
}

std::unique_ptr<QMenu> ReplayMenuButton::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    if (menuHeader_) {
        menu->addAction(*menuHeader_)->setEnabled(false);
        menu->addSeparator();
    }
    for (int i = 0; i < menuTitles_.size(); ++i) {
        QAction *item = menu->addAction(menuTitles_[i]);
        item->setCheckable(true);
        item->setChecked(i == selectedIndex);
        connect(item, &QAction::triggered, this, [this, i] { pick(i); });
    }
    return menu;
}

void ReplayMenuButton::pick(int index)
{
    // Stored first, so that onSelect already sees the new selection.
    selectedIndex = index;
    if (onSelect)
        onSelect(index);
}

void ReplayMenuButton::showMenu()
{
    const std::unique_ptr<QMenu> menu = makeMenu();
    popUpMenu(*menu, *this, 4, 8);
}
