#pragma once

#include "app/Home/HomeAvatarButton.h"
#include "app/Home/HomeRailItemButton.h"

#include <QWidget>

#include <array>
#include <functional>

// The narrow column at the home window's left edge: the avatar, the four page buttons and, at the
// bottom, the customer-service and settings buttons. It keeps the selected page and reports taps;
// the owner decides what they do.
class HomeRailView : public QWidget {
    Q_OBJECT
public:
    using Item = HomeRailItem;

    explicit HomeRailView(QWidget *parent = nullptr);

    std::function<void(Item)> onSelect;
    std::function<void()> onAvatar;
    std::function<void()> onSettings;
    std::function<void()> onContact;

    Item selected() const { return selected_; }
    // Marks the page's button selected; calls nothing.
    void setSelected(Item item);
    void updateAccount(const QString &name, const QString &phone, bool loggedIn);
    bool loggedIn() const { return avatar_->loggedIn(); }

    HomeAvatarButton *avatar() const { return avatar_; }
    const std::array<HomeRailItemButton *, 4> &navButtons() const { return navButtons_; }
    HomeRailItemButton *settingsButton() const { return settingsButton_; }
    HomeRailItemButton *contactButton() const { return contactButton_; }

    struct Frames {
        QRectF avatar;
        std::array<QRectF, 4> nav;
        QRectF contact;
        QRectF settings;
    };
    // Where the buttons go in a rail of this size (top-left coordinates); none when it is 1 or less
    // wide or high.
    static std::optional<Frames> frames(QSizeF size);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void navTapped(HomeRailItemButton *button);
    void applyFrames();

    Item selected_ = Item::home;
    HomeAvatarButton *avatar_;
    std::array<HomeRailItemButton *, 4> navButtons_ {};
    HomeRailItemButton *settingsButton_;
    HomeRailItemButton *contactButton_;
};
