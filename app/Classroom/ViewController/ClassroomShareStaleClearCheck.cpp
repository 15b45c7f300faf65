/*
 * Replays share events against a participant's classroom and records whether a planted test
 * picture is gone afterwards. Each of the four cases installs the picture, sets the sharing state
 * it needs, triggers one transition through the sharing delegate or a direct clear, and then
 * checks two conditions. Failures are collected instead of stopping the run, so one result lists
 * them together. The run writes to the live session and sharing state and leaves them idle at the
 * end, not as they were before.
 */
#include "app/Classroom/ViewController/ClassroomShareStaleClearCheck.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "platform/base/DebugLog.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/ShareReceiveView.h"

#include <QColor>
#include <QImage>
#include <QStringList>

namespace {

// The system teal, as the test frame's fill.
const QColor kTestFrameColor(0x30, 0xB0, 0xC7);

} // namespace

// Needs the participant role, a receive view and a sharing delegate. Without them it reports
// failure with zero checks, which sets a run that could not start apart from one that found
// faults.
ClassroomShareStaleClearCheck::Result ClassroomShareStaleClearCheck::run(ClassroomViewController &classroom)
{
    ClassroomSharing &sharing = classroom.sharing();
    auto *view = qobject_cast<Quorvane::ShareReceiveView *>(sharing.remoteScreenView());
    if (classroom.session().role != Quorvane::Role::participant || !view || !sharing.delegate_)
        return {false, 0, QStringLiteral("自检需要参会者端教室视图(remoteScreenView=nil)")};

    // The sender of the replayed events; it never starts.
    const auto sender = std::make_shared<H265ScreenShareService>();
    // Size and colour are not examined; the checks ask whether the view still holds a picture at
    // all.
    QImage frame(32, 18, QImage::Format_RGBA8888_Premultiplied);
    frame.fill(kTestFrameColor);
    const auto install = [&] { view->setPicture(frame); };
    const auto noFrame = [&] { return view->picture().isNull(); };
    ClassroomSession &session = classroom.session();
    QStringList failures;
    // Called eight times below, two per case. kChecks is reported as the total, so the two have to
    // change together.
    const auto expect = [&](bool held, const QString &message) {
        if (!held)
            failures << message;
    };

    // The first case sets no sending session id, so it counts on a classroom that is not sending
    // itself.
    install();
    session.screenSharing = true;
    sharing.delegate_->onEndRemoteShare(*sender, QStringLiteral("check-end"));
    expect(noFrame(), QStringLiteral("① 对端结束共享后应清空最后一帧"));
    expect(!session.screenSharing, QStringLiteral("① 对端结束共享后收流态应复位"));

    install();
    session.screenSharing = true;
    // A set session id marks this side as sending. The peer's end event must then remove the
    // picture but leave the sharing state and this id in place.
    sharing.shareSessionId_ = QStringLiteral("CHECK-ROOM-1");
    sharing.delegate_->onEndRemoteShare(*sender, QStringLiteral("check-end-2"));
    expect(noFrame(), QStringLiteral("② 本端仍在发送时也要清掉对端最后一帧"));
    expect(session.screenSharing && sharing.shareSessionId_, QStringLiteral("② 本端发送态不能被对端结束事件收掉"));
    // Cleared so that the third case runs as a pure receiver again.
    sharing.shareSessionId_.reset();

    install();
    sharing.delegate_->onStartRemoteShare(*sender, QStringLiteral("check-start"));
    expect(noFrame(), QStringLiteral("③ 新共享开始时应先清掉上一路残帧"));
    expect(session.screenSharing, QStringLiteral("③ 新共享开始后应进入收流态"));

    install();
    sharing.clearRemoteScreenContent(QStringLiteral("自检:本端开始共享"), true);
    expect(noFrame(), QStringLiteral("④ 本端开始共享时应清掉对端最后一帧"));
    // A new layout pass must not bring the cleared picture back, so the view is examined again
    // after it.
    classroom.stage().relayout();
    expect(noFrame(), QStringLiteral("④ 清空后布局重算不得把残帧恢复"));

    // The third case leaves sharing switched on, so the flag and both session ids are cleared
    // before returning.
    session.screenSharing = false;
    sharing.shareSessionId_.reset();
    sharing.remoteShareSessionId_.reset();

    const QString joined = failures.join(QStringLiteral(" / "));
    quorvaneDebugLog(failures.isEmpty()
                         ? QStringLiteral("stale-clear-check: 全部通过(%1 项)").arg(kChecks)
                         : QStringLiteral("stale-clear-check: 失败 %1/%2 —— ").arg(failures.size()).arg(kChecks) +
                               joined);
    return {failures.isEmpty(), kChecks, failures.isEmpty() ? QStringLiteral("全部通过") : joined};
}
