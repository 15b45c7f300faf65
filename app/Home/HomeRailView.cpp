/*
 * Lays out a column of buttons and turns their clicks into calls of the owner's callbacks. The
 * selected page lives in selected_ and is mirrored in the nav buttons' flags; setSelected writes
 * both, and a nav click goes through it before reporting. Geometry comes from the static frames,
 * which applyFrames copies onto the buttons after a resize, a selection or an account update.
 */
#include "app/Home/HomeRailView.h"

#include "app/Shared/HomeKit/HomeTheme.h"

#include <QPainter>

namespace {

struct RailMetrics {
    double avatar = 42;
    double avatarTop = 18;
    QSizeF item {64, 58};
    double firstItemTop = 80; // 20 under the avatar
    double itemStep = 64;
    double contactBottom = 80; // the contact button's bottom edge above the rail's
    double settingsBottom = 16;
    double lineWidth = 1;
};
const RailMetrics railMetrics;

} // namespace

HomeRailView::HomeRailView(QWidget *parent)
    : QWidget(parent)
    , avatar_(new HomeAvatarButton(this))
{
    // navButtons_ is filled from allHomeRailItems index by index, so both arrays need the same
    // length.
    for (std::size_t i = 0; i < navButtons_.size(); ++i)
        navButtons_[i] = new HomeRailItemButton(allHomeRailItems[i], this);
    settingsButton_ = new HomeRailItemButton(QStringLiteral("设置"), InClassIcon::gear, this);
    contactButton_ = new HomeRailItemButton(QStringLiteral("客服"), InClassIcon::users, this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    connect(avatar_, &QAbstractButton::clicked, this, [this] {
        if (onAvatar)
            onAvatar();
    });
    for (HomeRailItemButton *button : navButtons_)
        connect(button, &QAbstractButton::clicked, this, [this, button] { navTapped(button); });
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] {
        // Settings isn't a page: its button is left unselected and selected_ stays as it was.
        settingsButton_->setSelectedState(false);
        if (onSettings)
            onSettings();
    });
    connect(contactButton_, &QAbstractButton::clicked, this, [this] {
        if (onContact)
            onContact();
    });
    // Brings the buttons in line with selected_, which starts at home.
    navButtons_[0]->setSelectedState(true);
}

void HomeRailView::setSelected(Item item)
{
    selected_ = item;
    for (HomeRailItemButton *button : navButtons_)
        button->setSelectedState(button->item() == item);
    applyFrames();
}

void HomeRailView::updateAccount(const QString &name, const QString &phone, bool loggedIn)
{
    avatar_->update(name, phone, loggedIn);
    applyFrames();
}

void HomeRailView::navTapped(HomeRailItemButton *button)
{
    // Dereferencing an empty optional is undefined, so a button without a page stops here.
    if (!button->item())
        return;
    const Item item = *button->item();
    // Selection comes first so that onSelect already sees the new page in selected(), and a
    // setSelected call made inside it has the last word.
    setSelected(item);
    if (onSelect)
        onSelect(item);
}

std::optional<HomeRailView::Frames> HomeRailView::frames(QSizeF size)
{
    const double W = size.width();
    const double H = size.height();
    if (W <= 1 || H <= 1)
        return std::nullopt;
    const RailMetrics &m = railMetrics;
    Frames f;
    f.avatar = QRectF((W - m.avatar) / 2, m.avatarTop, m.avatar, m.avatar);
    const double itemX = (W - m.item.width()) / 2;
    for (std::size_t i = 0; i < f.nav.size(); ++i)
        f.nav[i] = QRectF(QPointF(itemX, m.firstItemTop + m.itemStep * double(i)), m.item);
    // The two bottom buttons hang from H while the nav buttons count down from the top. At H 600
    // contact spans 462 to 520 and settings 526 to 584; the last nav button ends at 330 whatever
    // the height.
    f.contact = QRectF(QPointF(itemX, H - m.contactBottom - m.item.height()), m.item);
    f.settings = QRectF(QPointF(itemX, H - m.settingsBottom - m.item.height()), m.item);
    return f;
}

void HomeRailView::applyFrames()
{
    const auto f = frames(size());
    // Too small a size leaves the buttons where they were.
    if (!f)
        return;
    avatar_->setGeometry(f->avatar.toRect());
    for (std::size_t i = 0; i < navButtons_.size(); ++i)
        navButtons_[i]->setGeometry(f->nav[i].toRect());
    contactButton_->setGeometry(f->contact.toRect());
    settingsButton_->setGeometry(f->settings.toRect());
}

void HomeRailView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyFrames();
}

void HomeRailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRectF(width() - railMetrics.lineWidth, 0, railMetrics.lineWidth, height()),
                     HomeTheme::lineStrong);
}
