#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"

#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/MeetingShareHudView.h"
#include "app/MeetingRoom/MeetingShareWindows.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>

#include <chrono>
#include <cmath>

MeetingRoomSharePart::MeetingRoomSharePart(MeetingNativeRoomViewController &room)
    : room_(room)
{}

MeetingRoomSharePart::~MeetingRoomSharePart()
{
    delete shareHud_;
}

void MeetingRoomSharePart::hideShareBar()
{
    shareBarVisible_ = false;
    if (shareHud_) {
        shareHud_->hide();
        shareHud_->deleteLater();
    }
    shareHud_ = nullptr;
    shareHudView_ = nullptr;
}

QScreen *MeetingRoomSharePart::screenFor(const std::optional<QRect> &sourceFrame)
{
    if (sourceFrame) {
        const QPoint centre = sourceFrame->center();
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->geometry().contains(centre))
                return screen;
    }
    return QGuiApplication::primaryScreen();
}

void MeetingRoomSharePart::showShareHud(QScreen *)
{
    if (!shareHud_) {
        auto *window = new MeetingShareHudWindow;
        auto *view = new MeetingShareHudView(room_.scheduler(), window);
        view->onLayoutChanged = [self = QPointer(view), this] {
            if (self)
                positionShareHud();
        };
        window->setWindowTitle(QStringLiteral("会议共享状态"));
        makeShareFloatingWindow(*window, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = true},
                                QColor::fromRgbF(0.04, 0.04, 0.04));
        shareHud_ = window;
        shareHudView_ = view;
    }
    const MeetingNativeRoomModel &model = room_.model();
    shareHudView_->update(model.share().shareElapsedText(), model.roster().onlineCount());
    positionShareHud();
    shareHud_->show();
    shareHud_->raise();
}

void MeetingRoomSharePart::positionShareHud()
{
    if (!shareHud_ || !shareHudView_)
        return;
    QScreen *screen = shareScreen_ ? shareScreen_.data() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    shareHudView_->layout()->activate();
    // The labels' row with its insets: 12 on either side, 6 above and below.
    const QSize size = shareHudView_->stack().sizeHint();
    shareHud_->resize(size);
    shareHudView_->setGeometry(0, 0, size.width(), size.height());
    const QRect area = screen->availableGeometry();
    shareHud_->move(area.x() + (area.width() - size.width()) / 2, area.y() + 10);
}

void MeetingRoomSharePart::refresh()
{
    if (shareHudView_) {
        const MeetingNativeRoomModel &model = room_.model();
        shareHudView_->update(model.share().shareElapsedText(), model.roster().onlineCount());
    }
}

bool MeetingRoomSharePart::showNotice(const QString &text)
{
    if (!shareBarVisible_ || !shareHudView_)
        return false;
    shareHudView_->showNotice(text, std::chrono::seconds(5));
    return true;
}
