/*
 * Turns the session's class end time into reminders, and lets the host push that time back.
 * applyClassEndAt stores a new end time, clears the marks and runs refreshClassEndUI, which picks
 * a reminder or the host's card from the seconds left. The card's buttons lead either to a
 * declined mark or to an HTTP request, and a successful answer feeds its new end time back into
 * applyClassEndAt. The marks hold the end time they were set for, so repeated refreshes do not
 * show the same thing twice, while showing_ and extendInFlight_ keep the card and the request from
 * overlapping themselves.
 */
#include "app/Classroom/ViewController/ClassroomClassEnd.h"

#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "platform/base/DebugLog.h"
#include "platform/window/WindowLevel.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QWindow>

namespace {

using qv::json::Json;

const QString kExtendFailed = QStringLiteral("延长失败,请重试或直接结束课堂");
// Either of these two refusal codes also closes the card; after other refusals it stays open and
// the host can tap again.
constexpr std::int64_t kRefusedAtCap = 30023;
constexpr std::int64_t kRefusedAfterEnd = 30018;

QString yesNo(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Minutes and seconds with leading zeros and no hours part: 125 gives "02:05". Called only with at
// least 1 second left, so no sign has to be handled.
QString leftText(std::int64_t remaining)
{
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(remaining / 60),
                             static_cast<long long>(remaining % 60));
}

} // namespace

// What an extend answer says; `code` absent means no usable answer at all.
struct ClassroomClassEnd::ExtendReply {
    std::optional<std::int64_t> code;
    QString message;
    // Set only when the answer holds an object here; extendAnswered counts a zero code without it
    // as a refusal.
    std::optional<Json> data;

    // Reads the answer without failing on bad input: an empty body, invalid JSON, a non-object, an
    // empty object or a code that is not an integer all give a reply without `code`. Once there is
    // a code, the message has a fallback text, so a refusal can be shown to the user.
    static ExtendReply parse(const QByteArray &body)
    {
        ExtendReply reply;
        if (body.isEmpty())
            return reply;
        const auto parsed = qv::json::parse(body);
        if (!parsed || !parsed->is_object() || parsed->empty())
            return reply;
        const auto code = parsed->find("code");
        if (code == parsed->end() || !code->is_number_integer())
            return reply;
        reply.code = code->get<std::int64_t>();
        reply.message = qv::json::qstring(*parsed, "message").value_or(QStringLiteral("延时失败"));
        if (const auto data = parsed->find("data"); data != parsed->end() && data->is_object())
            reply.data = *data;
        return reply;
    }
};

ClassroomClassEnd::ClassroomClassEnd(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomClassEnd::~ClassroomClassEnd() = default;

QString ClassroomClassEnd::wallClock(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("HH:mm"));
}

std::optional<QString> ClassroomClassEnd::classCountdownText(std::int64_t remaining)
{
    if (remaining > kCountdownFrom)
        return std::nullopt;
    if (remaining < 1)
        return QStringLiteral("已到下课时间");
    return QStringLiteral("剩余 ") + MeetingNativeLogic::clockText(remaining);
}

std::optional<QString> ClassroomClassEnd::classCountdownText() const
{
    const auto &endAt = controller_.session().classEndAt;
    return endAt ? classCountdownText(*endAt - now()) : std::nullopt;
}

// Whole seconds from the controller's clock, with the milliseconds cut off. For an end at second
// 1000, a clock at 999,999 ms gives 999, so 1 second is left until the end second itself is
// reached.
std::int64_t ClassroomClassEnd::now() const
{
    return controller_.clock().nowMs() / 1000;
}

void ClassroomClassEnd::applyClassEndAt(std::optional<std::int64_t> endAt, const QString &source)
{
    if (!endAt || *endAt < 1)
        return;
    ClassroomSession &session = controller_.session();
    const std::optional<std::int64_t> previous = session.classEndAt;
    session.classEndAt = endAt;
    // A repeated value must stop here: going on would clear the marks, and a card already shown or
    // declined would open again.
    if (previous == endAt)
        return;
    const std::int64_t remaining = *endAt - now();
    quorvaneDebugLog(QStringLiteral("classEnd: 有效下课时间 = ") + wallClock(*endAt) + QStringLiteral("(来源 ") +
                     source + QStringLiteral(",剩余 %1s)").arg(remaining));
    // The marks belong to the old end time; empty ones let the reminder and the card appear once
    // more for the new one.
    marks_ = {};
    // The open card describes the old end time, so it goes before the refresh. If the new end is
    // also close, say 120 s ahead, the refresh can open the card again with fresh text.
    if (showing_ && remaining > 0)
        dismissClassEndDialog(true, QStringLiteral("下课时间已延时"));
    refreshClassEndUI();
}

void ClassroomClassEnd::refreshClassEndUI()
{
    controller_.refreshTopBar();
    ClassroomSession &session = controller_.session();
    if (session.classEndAt) {
        const std::int64_t endAt = *session.classEndAt;
        const std::int64_t remaining = endAt - now();
        // The two ranges meet without a gap: 600 to 181 s left gives the reminder, 180 s or less
        // the card. Above 600 s neither applies.
        if (endAt > 0 && remaining >= kReminderLast && remaining <= kCountdownFrom) {
            // Runs on every refresh, so the mark limits it to one reminder per end time. The first
            // refresh inside the range triggers it, and the text carries the time left at that
            // moment, for example 250 s when the end time arrives late.
            if (marks_.notifiedFor != endAt) {
                marks_.notifiedFor = endAt;
                const QString reminder = QStringLiteral("课程还剩 ") + MeetingNativeLogic::clockText(remaining) +
                                         QStringLiteral("，结束前 3 分钟可延时");
                quorvaneDebugLog(QStringLiteral("classEnd: 前 10 分钟 toast(下课时间=") + wallClock(endAt) +
                                 QStringLiteral(" 剩余=%1s 共享中=").arg(remaining) + yesNo(session.screenSharing) +
                                 QLatin1Char(')'));
                if (session.screenSharing) {
                    if (ClassInfoHudView *hud = controller_.toasts().hudView())
                        hud->showNotice(reminder, ClassroomToasts::kHudNotice);
                } else {
                    controller_.showToast(reminder);
                }
            }
        } else if (remaining <= kCardFrom) {
            presentClassEndDialogIfNeeded();
        }
    }
    controller_.updateClassInfoHud();
}

// Opens the card at most once per end time, and only for a host who has joined and not left. Safe
// to call on each refresh, since the marks turn away the repeats.
void ClassroomClassEnd::presentClassEndDialogIfNeeded()
{
    const ClassroomSession &session = controller_.session();
    if (session.role != Quorvane::Role::host || !session.isJoined || session.hasLeft || session.engineTeardownDone ||
        !session.classEndAt)
        return;
    const std::int64_t endAt = *session.classEndAt;
    const std::int64_t remaining = endAt - now();
    if (remaining > kCardFrom)
        return;
    // Comes before the marks check so that a card already prompted for still changes to its
    // "ending" text and locks its buttons. No new card opens at this point; without a window the
    // text update does nothing.
    if (remaining < 1 && session.classEndAutoEnd) {
        updateClassEndDialogText(remaining);
        return;
    }
    if (endAt < 1 || marks_.promptedFor == endAt || marks_.declinedFor == endAt)
        return;
    marks_.promptedFor = endAt;
    // The window has to exist before the text update, which returns early without one, and the
    // text is set before the card is shown.
    ClassroomClassEndCard &card = ensureClassEndDialogWindow();
    updateClassEndDialogText(remaining);
    card.presentAt(controller_.dialogHostFrame());
    // Follows presentAt, which sets the card opaque and unscaled; the entrance then animates
    // towards that state.
    card.playEntrance(ClassroomCardWindow::kClassInfoFadeKey, ClassroomCardWindow::kClassInfoPopKey,
                      ClassroomCardWindow::kClassInfoDimKey);
    controller_.annotation().suspendAnnotationForDialog(QStringLiteral("「课程即将结束」弹窗"));
    // dismissClassEndDialog relies on this flag: it closes the window and resumes annotation only
    // while it is set.
    showing_ = true;
    // The level is only for the log line; 0 stands in when there is no native window handle.
    const int level = card.windowHandle() ? qv::window::windowLevel(*card.windowHandle()) : 0;
    quorvaneDebugLog(QStringLiteral("classEnd: 「课程即将结束」弹窗已显示(下课时间=") + wallClock(endAt) +
                     QStringLiteral(" 剩余=%1s 共享中=").arg(remaining) + yesNo(session.screenSharing) +
                     QStringLiteral(" level=%1)").arg(level));
}

void ClassroomClassEnd::updateClassEndDialogText(std::int64_t remaining)
{
    const ClassroomSession &session = controller_.session();
    if (!session.classEndAt || !window_)
        return;
    const std::int64_t end = *session.classEndAt;
    const QString endText = wallClock(end);
    std::int64_t proposed = end + kExtensionSeconds;
    bool capped = false;
    // A missing or non-positive maximum means no limit. With an end of 1000, a maximum of 1300
    // proposes min(1300, 1600) = 1300, while a maximum of 1000 leaves nothing to add and counts as
    // capped.
    if (session.classEndMaxAt && *session.classEndMaxAt > 0) {
        if (end >= *session.classEndMaxAt)
            capped = true;
        else
            proposed = std::min(*session.classEndMaxAt, end + kExtensionSeconds);
    }
    ClassroomClassEndCard &card = *window_;
    const bool autoEnd = session.classEndAutoEnd;
    if (remaining >= 1 && capped) {
        card.body().setText(QStringLiteral("距离结束时间(") + endText + QStringLiteral(")还有 ") + leftText(remaining) +
                            QStringLiteral("。已到最长时长,无法继续延时。"));
        card.hint().setText(QStringLiteral("已到最长时长,无法继续延时;到点将自动结束。"));
        card.laterButton().setEnabled(true);
        card.extendButton().setEnabled(false);
    } else if (remaining >= 1) {
        card.body().setText(QStringLiteral("距离结束时间(") + endText + QStringLiteral(")还有 ") + leftText(remaining) +
                            QStringLiteral("。延时 10 分钟后,结束时间顺延至 ") + wallClock(proposed) +
                            QStringLiteral("。"));
        card.hint().setText(autoEnd
                                ? QStringLiteral("不延时或不做选择,课程将在 ") + endText + QStringLiteral(" 自动结束。")
                                : QStringLiteral("不延时:课程到点后需手动结束。"));
        card.laterButton().setEnabled(true);
        card.extendButton().setEnabled(true);
    } else {
        card.body().setText(autoEnd ? QStringLiteral("已到结束时间,正在结束…")
                                    : QStringLiteral("已到结束时间,可延时 10 分钟。"));
        card.hint().setText(autoEnd ? QStringLiteral("不操作也会在几秒内自动结束。")
                                    : QStringLiteral("服务端未开启自动结束,请手动结束课程。"));
        // Locks both choices while the class is being ended. An update with time left enables the
        // later button again, and the extend button too unless the maximum is reached.
        if (autoEnd) {
            card.laterButton().setEnabled(false);
            card.extendButton().setEnabled(false);
        }
    }
}

ClassroomClassEndCard &ClassroomClassEnd::ensureClassEndDialogWindow()
{
    // Built on first use and kept for later presentations, so the signals are connected once;
    // connecting outside this block would run a tap's handler several times.
    if (!window_) {
        window_ = std::make_unique<ClassroomClassEndCard>();
        QPointer<ClassroomViewController> owner(&controller_);
        // A close from the window manager counts as declining, the same as the later button. The
        // guarded pointer makes it a no-op once the controller is gone.
        window_->onPerformClose = [owner] {
            if (owner)
                owner->classEnd().onClassEndDialogLaterTapped();
        };
        connect(&window_->laterButton(), &QAbstractButton::clicked, this, [this] { onClassEndDialogLaterTapped(); });
        connect(&window_->extendButton(), &QAbstractButton::clicked, this, [this] { onClassEndDialogExtendTapped(); });
    }
    return *window_;
}

void ClassroomClassEnd::dismissClassEndDialog(bool resumeAnnotation, const QString &reason)
{
    // Makes repeated calls harmless and ensures window_ exists below, since showing_ is set only
    // after the window was made.
    if (!showing_)
        return;
    showing_ = false;
    window_->orderOut();
    quorvaneDebugLog(QStringLiteral("classEnd: 「课程时间已到」弹窗已关闭(") + reason + QLatin1Char(')'));
    if (resumeAnnotation)
        controller_.annotation().resumeAnnotationForDialog();
}

void ClassroomClassEnd::onClassEndDialogLaterTapped()
{
    const auto &endAt = controller_.session().classEndAt;
    if (!endAt) {
        dismissClassEndDialog(true, QStringLiteral("不延时"));
        return;
    }
    // Keeps the card from returning for this end time; a different end time clears the mark.
    marks_.declinedFor = *endAt;
    quorvaneDebugLog(QStringLiteral("classEnd: 弹窗点「不延时」→ 本轮不再弹,等待到点自动结束"));
    dismissClassEndDialog(true, QStringLiteral("不延时"));
    controller_.showToast(QStringLiteral("已选择不延时,课程将在 ") + wallClock(*endAt) + QStringLiteral(" 自动结束"));
}

void ClassroomClassEnd::onClassEndDialogExtendTapped()
{
    // Drops further taps until the running request is answered, so a double click cannot ask for
    // two extensions.
    if (extendInFlight_)
        return;
    extendInFlight_ = true;
    quorvaneDebugLog(QStringLiteral("classEnd: 弹窗点「延时 %1 分钟」→ 请求服务端延时").arg(kExtensionMinutes));
    requestClassExtend();
}

void ClassroomClassEnd::requestClassExtend()
{
    ClassroomSeat seat = controller_.seat();
    // The session's own uid replaces the one in the copied seat; the controller's seat is not
    // touched.
    seat.uid = controller_.session().localUid;
    const auto base = controller_.reports().request(QStringLiteral("/api/v1/rooms/extend"), seat);
    if (!base) {
        // No request goes out, so no answer will clear the flag; left set, it would block every
        // later tap.
        extendInFlight_ = false;
        return;
    }
    auto parsed = qv::json::parse(base->body);
    Json body = parsed ? std::move(*parsed) : Json::object();
    body["minutes"] = kExtensionMinutes;
    // The end time this client is extending from, or 0 when it has none.
    body["baseEndAt"] = controller_.session().classEndAt.value_or(0);
    // The answer may arrive after this object is destroyed; the guard then drops it.
    QPointer<ClassroomClassEnd> guard(this);
    controller_.environment().services.http.send(
        qv::HttpRequest::jsonPost(base->url, body, ClassroomReports::kRequestTimeout),
        [guard](qv::Result<qv::HttpResponse> answer) {
            if (!guard)
                return;
            if (answer)
                guard->extendAnswered(answer->body, QString());
            else
                guard->extendAnswered(std::nullopt, answer.error().message);
        });
}

// Handles three outcomes: no usable answer, a refusal, and success. The first two leave the end
// time as it was.
void ClassroomClassEnd::extendAnswered(const std::optional<QByteArray> &body, const QString &transportError)
{
    // Cleared before any return, so the host can try again after each outcome.
    extendInFlight_ = false;
    ClassroomSession &session = controller_.session();
    const QString roomId = controller_.launch().roomId;
    // A transport failure has no body and is parsed as an empty one, so it joins malformed answers
    // in the branch without a code.
    const ExtendReply reply = ExtendReply::parse(body.value_or(QByteArray()));
    if (!reply.code) {
        const QString description = transportError.isEmpty() ? QStringLiteral("空响应") : transportError;
        quorvaneDebugLog(QStringLiteral("classEnd: 延长请求无响应(") + description + QLatin1Char(')'));
        controller_.showToast(kExtendFailed);
        if (const auto &report = controller_.environment().reportError)
            report(ErrorCategory::network, QStringLiteral("延长课堂失败:请求无响应"),
                   QStringLiteral("ClassExtendError"),
                   {{"roomId", qv::json::toStd(roomId)}, {"error", qv::json::toStd(description)}});
        return;
    }
    if (*reply.code != 0 || !reply.data) {
        quorvaneDebugLog(QStringLiteral("classEnd: 延时被拒 code=%1 msg=").arg(*reply.code) + reply.message);
        ErrorReporter::shared().reportBusinessFailure(*reply.code, reply.message, ErrorCategory::network,
                                                      QStringLiteral("classroom"),
                                                      {{"op", "extend"}, {"roomId", qv::json::toStd(roomId)}});
        if (*reply.code == kRefusedAtCap || *reply.code == kRefusedAfterEnd)
            dismissClassEndDialog(true, QStringLiteral("已到结束时间"));
        controller_.showToast(reply.message);
        return;
    }
    const Json &data = *reply.data;
    // A field that is missing or of the wrong type reads as none, so each use below picks its own
    // default.
    const auto number = [&data](const char *key) -> std::optional<std::int64_t> {
        const auto found = data.find(key);
        return found != data.end() && found->is_number() ? qv::json::toInt64(*found) : std::nullopt;
    };
    const auto flag = [&data](const char *key) -> std::optional<bool> {
        const auto found = data.find(key);
        return found != data.end() && found->is_boolean() ? std::optional<bool>(found->get<bool>()) : std::nullopt;
    };
    const std::optional<std::int64_t> newEnd = number("classEndAt");
    const bool capped = flag("capped").value_or(false);
    // An answer without these flags counts as a plain extension: extended, and not capped.
    const bool extended = flag("extended").value_or(true);
    // The maximum and the auto-end flag are stored before applyClassEndAt, because its refresh can
    // rewrite the card from both. Absent values leave the earlier ones in place.
    if (const auto maxEndAt = number("maxEndAt"); maxEndAt && *maxEndAt > 0)
        session.classEndMaxAt = maxEndAt;
    if (const auto autoEnd = flag("autoEnd"))
        session.classEndAutoEnd = *autoEnd;
    const std::int64_t extendedMinutes = number("extendedMinutes").value_or(0);
    quorvaneDebugLog(QStringLiteral("classEnd: 服务端已延长 → classEndAt=") +
                     (newEnd ? wallClock(*newEnd) : QStringLiteral("-")) + QStringLiteral(" capped=") + yesNo(capped) +
                     QStringLiteral(" 累计延长=%1分钟").arg(extendedMinutes));
    applyClassEndAt(newEnd, QStringLiteral("extend"));
    // Needed when the answer has no end time or repeats the current one: applyClassEndAt then
    // returns early and leaves the card open.
    dismissClassEndDialog(true, QStringLiteral("已延时 10 分钟"));
    if (!newEnd)
        return;
    // Tested before the cap, so when someone else's extension already counted, that message wins
    // even if the maximum was reached too.
    if (!extended)
        controller_.showToast(QStringLiteral("已由其他人延时,结束时间 ") + wallClock(*newEnd));
    else if (capped)
        controller_.showToast(QStringLiteral("已延时到 ") + wallClock(*newEnd) +
                              QStringLiteral("(已到课程链接有效期上限)"));
    else
        controller_.showToast(QStringLiteral("已延时 10 分钟,下课时间 ") + wallClock(*newEnd));
}
