/*
 * Starts meetings in two ways: an instant one, made by a single request and opened at once, and a
 * booked one, filled in on a sheet and confirmed by an alert. Without a login, either path asks
 * for one and carries on by itself afterwards. A running instant request blocks both paths, and an
 * existing sheet blocks a second one. Callbacks test a QPointer to the home controller and then
 * use this object, so the part must live as long as the controller does.
 */
#include "app/Home/ViewController/HomeMeetingCreatePart.h"

#include "app/Account/HomeAlert.h"
#include "app/Account/MeetingBookSheetController.h"
#include "app/Account/MeetingContactPrompt.h"
#include "app/Home/HomeMeetingName.h"
#include "app/Home/HomeTileButton.h"
#include "app/Home/HomeTileGridView.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeSideColumnPart.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "sdk/KeyCenter.h"

#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QLocale>

namespace {

// These three codes are handled as a login that has ended. The kind is tested first, so an error
// of another kind that carries the same number is not mistaken for one.
bool expired(const MeetingApi::ApiError &error)
{
    return error.kind == MeetingApi::ApiError::Kind::api &&
           (error.code == 50004 || error.code == 50005 || error.code == 50033);
}

} // namespace

HomeMeetingCreatePart::HomeMeetingCreatePart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts)
    : home_(home)
    , hooks_(hooks)
    , parts_(parts)
{}

HomeMeetingCreatePart::~HomeMeetingCreatePart()
{
    // The QPointer is null once the alert has deleted itself. An alert still open is deleted here,
    // because its callback holds a pointer to this part.
    if (successAlert_)
        delete successAlert_.data();
}

void HomeMeetingCreatePart::status(const QString &text, bool error)
{
    home_.showStatus(text, error);
}

void HomeMeetingCreatePart::onQuickMeeting()
{
    if (home_.forcedUpdatePending() || meetingCreateInFlight_)
        return;
    if (home_.loggedIn())
        return createInstantMeeting();
    status(QStringLiteral("请先登录，登录成功后会自动继续创建会议"), false);
    QPointer<HomeViewController> guard(&home_);
    // The flags are not carried over the wait: createInstantMeeting tests the forced update and
    // the running request again once the login is done.
    home_.presentMeetingLogin([this, guard] {
        if (guard)
            createInstantMeeting();
    });
}

void HomeMeetingCreatePart::createInstantMeeting()
{
    if (home_.forcedUpdatePending() || meetingCreateInFlight_)
        return;
    // The retry is one callable used in two places, for a missing login here and for a login that
    // turns out to have ended in the reply.
    QPointer<HomeViewController> guard(&home_);
    const auto again = [this, guard] {
        if (guard)
            createInstantMeeting();
    };
    if (!home_.loggedIn())
        return home_.presentMeetingLogin(again);
    // Set before the request goes out, so a second click finds it set. The reply clears it ahead
    // of its branches, so success and failure alike free the buttons again.
    meetingCreateInFlight_ = true;
    refreshMeetingButtons();
    status(QStringLiteral("正在创建快速会议…"), false);
    home_.environment().account.meetingApi.createMeeting(
        true, QStringLiteral("即时会议"), std::nullopt, 0, home_.environment().account.account.token(),
        [this, guard, again](const MeetingApi::Result<MeetingApi::CreatedMeeting> &reply) {
            if (!guard)
                return;
            meetingCreateInFlight_ = false;
            refreshMeetingButtons();
            if (reply.ok()) {
                const QString number = reply.value().meetingNo;
                status(QStringLiteral("会议已创建,会议号 ") + number, false);
                quorvaneDebugLog(QStringLiteral("meeting: instant created no=") + number);
                hooks_.openMeetingWindow(home_, number, quorvaneDefaultMeetingName());
                return;
            }
            const MeetingApi::ApiError &error = reply.error();
            // The retry is queued before the login gate is presented, so the gate finds it
            // waiting. The account is then cleared, and signedOutRefresh redraws what showed the
            // signed-in user.
            if (expired(error)) {
                home_.addPendingLoginAction(again);
                home_.presentEntryLoginGateIfNeeded(false);
                home_.scheduleGateConfigGraceIfNeeded();
                home_.environment().account.account.clear();
                parts_.meetingPage->signedOutRefresh();
                status(QStringLiteral("登录已失效，请重新登录后继续"), false);
                return;
            }
            // An account without permission to create meetings gains nothing from a retry, so it
            // gets the contact prompt and nothing is queued.
            if (error.kind == MeetingApi::ApiError::Kind::api && error.code == 50040) {
                status(QStringLiteral("当前账号未开通建会权限，请联系管理员"), true);
                home_.environment().account.contact.present(home_.homeWindow(), QStringLiteral("无法发起会议"), true,
                                                            {});
                return;
            }
            status(QStringLiteral("创建快速会议失败:") + error.description(), true);
        });
}

void HomeMeetingCreatePart::refreshMeetingButtons()
{
    const auto buttons = home_.tileGrid()->buttonsByAction();
    // Both tiles follow the one flag, since a running instant request refuses a booking too. A
    // tile absent from the grid, or present with a null button, is skipped.
    for (const HomeTileAction action : {HomeTileAction::quickMeeting, HomeTileAction::bookMeeting})
        if (const auto it = buttons.find(action); it != buttons.end() && it->second)
            it->second->setEnabled(!meetingCreateInFlight_);
}

void HomeMeetingCreatePart::onBookMeeting()
{
    // A non-null bookMeetingSheet_ means that a booking is under way; dismissBookMeetingSheet
    // empties it and so allows the next one.
    if (home_.forcedUpdatePending() || bookMeetingSheet_ || meetingCreateInFlight_)
        return;
    QPointer<HomeViewController> guard(&home_);
    if (!home_.loggedIn()) {
        status(QStringLiteral("请先登录，登录成功后会自动继续预约会议"), false);
        home_.presentMeetingLogin([this, guard] {
            if (guard)
                onBookMeeting();
        });
        return;
    }
    // The sheet is presented on the home window, so without one it is not even created and
    // bookMeetingSheet_ stays empty.
    if (!home_.homeWindow()) {
        status(QStringLiteral("预约会议需要在首页窗口打开时使用"), true);
        return;
    }
    bookMeetingSheet_ = std::make_unique<MeetingBookSheetController>(home_.environment().account);
    MeetingBookSheetController &sheet = *bookMeetingSheet_;
    sheet.onRequireLogin = [guard](std::function<void()> then) {
        if (guard)
            guard->presentMeetingLogin(std::move(then));
    };
    sheet.onCancel = [this, guard] {
        if (guard)
            dismissBookMeetingSheet({});
    };
    sheet.onCreated = [this, guard](const MeetingApi::CreatedMeeting &created) {
        if (!guard)
            return;
        // The side column and the portal are reloaded first, so the new booking can appear in both
        // while the sheet goes and the alert comes up.
        parts_.side->loadSchedule();
        parts_.meetingPage->loadMeetingPortal();
        dismissBookMeetingSheet([this, guard, created] {
            // The alert is posted to the main loop instead of being opened here, so the sheet's
            // callback can return first. The guard is tested again because the controller may go
            // in between.
            qv::onMain(&home_, [this, guard, created] {
                if (guard)
                    presentBookMeetingSuccess(created, false);
            });
        });
    };
    sheet.present(home_.homeWindow());
}

void HomeMeetingCreatePart::dismissBookMeetingSheet(std::function<void()> completion)
{
    // Ownership leaves the member before close() runs. If closing leads back here through
    // onCancel, the nested call finds no sheet and cannot close or delete it a second time.
    if (auto sheet = std::move(bookMeetingSheet_)) {
        if (QDialog *window = sheet->window())
            window->close();
        // The sheet may be inside one of its own callbacks; it goes once they have returned.
        sheet.release()->deleteLater();
    }
    if (completion)
        completion();
}

// Number and title are listed in any case; a start or duration of zero or less leaves its line
// out. With a duration of 45 and no start, the result is number, title and "预计时长:45 分钟".
QStringList HomeMeetingCreatePart::successLines(const MeetingApi::CreatedMeeting &created, bool copied)
{
    QStringList lines {QStringLiteral("会议号:") + created.meetingNo, QStringLiteral("会议主题:") + created.title};
    if (created.scheduledStart > 0)
        lines << QStringLiteral("开始时间:") + QLocale(QLocale::Chinese, QLocale::China)
                                                   .toString(QDateTime::fromSecsSinceEpoch(created.scheduledStart),
                                                             QStringLiteral("yyyy-MM-dd HH:mm"));
    if (created.durationMinutes > 0)
        lines << QStringLiteral("预计时长:%1 分钟").arg(created.durationMinutes);
    if (copied)
        lines << QStringLiteral("邀请内容已复制到剪贴板");
    return lines;
}

void HomeMeetingCreatePart::presentBookMeetingSuccess(const MeetingApi::CreatedMeeting &created, bool copied)
{
    // Once the text is copied the single button "知道了" has index 0, the index "复制邀请" had before.
    // The callback therefore tests copied as well as the index, or acknowledging would copy again.
    const QStringList buttons = copied ? QStringList {QStringLiteral("知道了")}
                                       : QStringList {QStringLiteral("复制邀请"), QStringLiteral("知道了")};
    QPointer<HomeViewController> guard(&home_);
    successAlert_ =
        HomeAlert::present(home_.homeWindow(), QStringLiteral("预约成功"), successLines(created, copied).join(u'\n'),
                           buttons, [this, guard, created, copied](int pressed) {
                               if (!guard || copied || pressed != 0)
                                   return;
                               copyMeetingInvite(created.meetingNo, [this, guard, created](bool ok) {
                                   if (!guard)
                                       return;
                                   if (!ok)
                                       return status(QStringLiteral("邀请复制失败,请手动复制会议号"), true);
                                   // Shows the alert again with the extra line and one button,
                                   // posted so that the clipboard callback finishes first.
                                   qv::onMain(&home_, [this, guard, created] {
                                       if (guard)
                                           presentBookMeetingSuccess(created, true);
                                   });
                               });
                           });
}

// Takes the server's text, then its link, then a link built from the number: 123456 gives an
// address ending in /m/123456. A failed request falls through to that last form, so the copy still
// has something to offer.
QString HomeMeetingCreatePart::inviteText(const MeetingApi::Result<MeetingApi::ShareInfo> &share,
                                          const QString &meetingNo)
{
    if (share.ok()) {
        if (!share.value().text.isEmpty())
            return share.value().text;
        if (!share.value().url.isEmpty())
            return share.value().url;
    }
    return KeyCenter::MeetingWebURL() + QStringLiteral("/m/") + meetingNo;
}

// A failed share request is not a failed copy, as inviteText supplies a link for it; completion
// reports the clipboard result alone.
void HomeMeetingCreatePart::copyMeetingInvite(const QString &meetingNo, std::function<void(bool)> completion)
{
    home_.environment().account.meetingApi.share(
        meetingNo,
        [meetingNo, completion = std::move(completion)](const MeetingApi::Result<MeetingApi::ShareInfo> &share) {
            const QString text = inviteText(share, meetingNo);
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
            // Accepted when the clipboard reads the text back.
            completion(clipboard->text() == text);
        });
}
