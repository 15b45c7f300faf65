#pragma once

#include "app/Replay/ReplayPillButton.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

// A pill that opens a menu of titles, the selected one checked, under an optional disabled header.
// A pick reports the title's index; the owner retitles the pill.
class ReplayMenuButton final : public ReplayPillButton {
    Q_OBJECT
public:
    ReplayMenuButton(QStringList titles, int initial, std::optional<QString> menuHeader, QWidget *parent = nullptr);

    std::function<void(int)> onSelect;
    int selectedIndex = 0;

    const QStringList &menuTitles() const { return menuTitles_; }
    const std::optional<QString> &menuHeader() const { return menuHeader_; }

    // The menu a press opens; its title actions call pick.
    std::unique_ptr<QMenu> makeMenu();
    void pick(int index);

private:
    void showMenu();

    QStringList menuTitles_;
    std::optional<QString> menuHeader_;
};
