/*
 * Shows lesson replays and meeting replays in one merged list and opens, rates, shares and deletes
 * its entries. Lessons come from a request made here, meetings from the meeting page part, and the
 * two are joined anew for each render. Status text, error flag and loading flag outlive a render,
 * so a redraw caused by the meeting side repeats the lesson side's last state. A listing reply is
 * kept only if the token it was asked with is still current. buildReplayPage must run before a
 * refresh, because it creates the widgets that rendering uses.
 */
#include "app/Home/ViewController/HomeReplayPart.h"

#include "app/Account/HomeAlert.h"
#include "app/Classroom/LessonRatingTags.h"
#include "app/Home/HomeParticipantIds.h"
#include "app/Home/HomeResolvedLink.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeShots.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Replay/ReplayIdentityStore.h"
#include "app/Replay/ReplayListView.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "platform/base/DebugLog.h"
#include "platform/base/StandardStreams.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

namespace {

// Left and right margin of the page, used by layoutPage for the title, the segment and the list
// alike.
constexpr int kSide = 34;
const QString kDeleteTitle = QStringLiteral("删除这条记录？");
const QString kDeleteMessage = QStringLiteral("删除后只会从你的列表中移除，管理员仍可查看；其他参会人不受影响。");

// Plain text keeps a label from reading markup in its string, and the colour is set through the
// palette rather than a style sheet.
QLabel *pageLabel(QWidget *parent, const QFont &font, const QColor &color, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Case does not matter, so "host" and "HOST" are both the host; any other role, an empty one
// included, reads as a participant.
QString roleWord(const ReplayIdentity &identity)
{
    return identity.role.toUpper() == QLatin1String("HOST") ? QStringLiteral("主持人") : QStringLiteral("参会者");
}

// Name "Li" with id 42 gives "Li(42)"; without a name the bare id stands alone.
QString who(const ReplayIdentity &identity)
{
    return identity.name.isEmpty() ? identity.userId
                                   : identity.name + QLatin1Char('(') + identity.userId + QLatin1Char(')');
}

// The warning confirmation of a removal: "取消" then "删除", Return on "取消"; a sheet on the home
// window, application-modal without one.
void presentDeleteConfirm(QWidget *window, const QString &title, const QString &message,
                          std::function<void()> onConfirm)
{
    auto *alert = new QMessageBox(window);
    // The box is opened without blocking and nobody keeps a pointer to it, so it deletes itself on
    // closing.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    alert->setInformativeText(message);
    QPushButton *cancel = alert->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // finished also comes for a cancel or Escape, so the clicked button decides. The box is the
    // context of its own connection, which ends with it.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, remove, onConfirm = std::move(onConfirm)] {
        if (alert->clickedButton() == remove && onConfirm)
            onConfirm();
    });
    alert->open();
}

// Lays the page out again whenever it is resized.
class ResizeWatcher final : public QObject {
public:
    ResizeWatcher(QObject *parent, std::function<void()> layout)
        : QObject(parent)
        , layout_(std::move(layout))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // LayoutRequest is watched besides Resize because a child's size hint can change while the
        // page keeps its size, and layoutPage works from those hints.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            layout_();
        // The event is passed on to the base filter and not consumed, so the page still handles
        // its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> layout_;
};

} // namespace

// Browser, rating sheet, confirmation and alert are kept as callables, and the methods below go
// through these instead of naming the dialogs. The confirmation looks up the home window when it
// is shown, not here, as the window may differ by then.
HomeReplayPart::HomeReplayPart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &lists,
                               ReplayIdentityStore &identities)
    : home_(home)
    , hooks_(hooks)
    , lists_(lists)
    , identities_(identities)
    , api_(home.environment().account.services, home.environment().bizBase)
    , openUrl_(home.environment().consentActions.openInBrowser)
    , presentRating_([](LessonRatingSheet::Presentation p) { LessonRatingSheet::present(std::move(p)); })
    , presentConfirm_([this](const QString &title, const QString &message, std::function<void()> onConfirm) {
        presentDeleteConfirm(home_.homeWindow(), title, message, std::move(onConfirm));
    })
    , presentAlert_([](const QString &title, const QString &text) {
        HomeAlert::present(nullptr, title, text, {QStringLiteral("知道了")}, {});
    })
{
    // A Secret Service answers after the first listing asked it.
    QObject::connect(&identities_, &ReplayIdentityStore::changed, &home_, [this] { hooks_.refreshReplay(home_); });
}

HomeReplayPart::~HomeReplayPart() = default;

// Read afresh on each call and never cached, which is what lets listReply notice that the account
// has changed. An empty token stands for signed out throughout this part.
QString HomeReplayPart::meetingToken() const
{
    return home_.environment().account.account.token();
}

void HomeReplayPart::buildReplayPage()
{
    QWidget *page = home_.page(HomeViewController::Page::replay);
    replayTitle_ = pageLabel(page, HomeTheme::pageTitleFont(), HomeTheme::ink, QStringLiteral("回放"));
    replaySubtitle_ =
        pageLabel(page, HomeTheme::systemFont(14), HomeTheme::mutedSoft, QStringLiteral("最近上过的课，点开即看"));
    replaySegment_ = new HomeSegmentedControl({QStringLiteral("全部"), QStringLiteral("今天")}, page);
    replaySegment_->setLabelFont(HomeTheme::systemFont(14, QFont::DemiBold));
    replaySegment_->setSelectedSegment(0);
    replaySegment_->setFixedSize(2 * 54, 32);
    replaySection_ = new ReplayListView(ReplayListView::Style::compact, page);

    QPointer<HomeViewController> guard(&home_);
    // Wraps an action for the list's item callbacks: the guard is tested first, and the action
    // then gets this part and the clicked entry. The actions capture nothing, so they can reach
    // the part only after that test.
    const auto held = [this, guard](auto action) {
        return [this, guard, action](const auto &value) {
            if (guard)
                action(this, value);
        };
    };
    replaySegment_->onAction = [this, guard](int segment) {
        if (guard)
            replayFilterChanged(segment);
    };
    // One refresh covers all three sources: the lessons here, the portal behind the meeting
    // entries, and the schedule.
    replaySection_->onRefresh = [this, guard] {
        if (!guard)
            return;
        refreshReplay();
        hooks_.loadMeetingPortal(home_);
        hooks_.loadSchedule(home_);
    };
    replaySection_->onOpen = held([](HomeReplayPart *self, const ReplayItem &item) { self->openReplay(item); });
    replaySection_->onRate = held([](HomeReplayPart *self, const ReplayItem &item) { self->rateReplay(item); });
    replaySection_->onCopyLink = held([](HomeReplayPart *self, const ReplayItem &item) {
        self->copyReplayLink(ReplayShareLogic::listShareText(item.shareText, item.replayUrl));
    });
    replaySection_->onDeleteReplay =
        held([](HomeReplayPart *self, const ReplayItem &item) { self->confirmDeleteReplay(item); });
    replaySection_->onOpenMeeting = held([](HomeReplayPart *self, const MeetingNative::PortalReplay &replay) {
        self->openMeetingReplay(replay.meetingNo, replay.replayUrl);
    });
    replaySection_->onCopyMeetingLink = held([](HomeReplayPart *self, const MeetingNative::PortalReplay &replay) {
        self->copyReplayLink(ReplayShareLogic::listShareText(replay.shareText, meetingReplayShareUrl(replay)));
    });
    replaySection_->onDeleteMeetingReplay = held([](HomeReplayPart *self, const MeetingNative::PortalReplay &replay) {
        self->confirmDeleteMeetingReplay(replay);
    });
    // The watcher is a child of the page and is destroyed with it. The direct call after it places
    // the widgets now, without waiting for a first resize.
    page->installEventFilter(new ResizeWatcher(page, [this] { layoutPage(); }));
    layoutPage();
    renderMeetingReplaySection();
}

// Places the widgets by hand from the page's current size. At a width of 800 the 108 wide segment
// starts at 800 - 34 - 108 = 658, and the subtitle may take at most 658 - 12 - 34 = 612, so it
// never runs under the segment.
void HomeReplayPart::layoutPage()
{
    QWidget *page = home_.page(HomeViewController::Page::replay);
    const QRect frame = page->rect();
    const QSize title = replayTitle_->sizeHint();
    replayTitle_->setGeometry(kSide, 26, title.width(), title.height());
    const int segmentLeft = frame.width() - kSide - replaySegment_->width();
    // Centres the segment on the title: a title 36 high puts the 32 high segment at 26 + 4 / 2 =
    // 28.
    replaySegment_->move(segmentLeft, 26 + (title.height() - replaySegment_->height()) / 2);
    const int subtitleTop = 26 + title.height() + 7;
    const int subtitleHeight = replaySubtitle_->sizeHint().height();
    replaySubtitle_->setGeometry(kSide, subtitleTop,
                                 std::max(0, std::min(replaySubtitle_->sizeHint().width(), segmentLeft - 12 - kSide)),
                                 subtitleHeight);
    const int listTop = subtitleTop + subtitleHeight + 18;
    // The list takes the remaining height less 16 at the bottom. Both sizes stop at zero, as a
    // small page would otherwise give negative ones.
    replaySection_->setGeometry(kSide, listTop, std::max(0, frame.width() - 2 * kSide),
                                std::max(0, frame.height() - 16 - listTop));
}

// Joins the lessons with the meeting replays of the current state under the today filter. States
// other than items carry an empty list, so only lessons remain then.
std::vector<ReplayListEntry> HomeReplayPart::mergedEntries() const
{
    const MeetingReplayState state = meetingReplayState();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(home_.environment().account.services.clock.nowMs(), zone);
    return replayMergedEntries(replayItems_, state.items, replayFilterToday_, now, zone);
}

// Starts a listing, or empties the lesson side when nobody is signed in. The entries already there
// stay visible under the loading text until the reply replaces them.
void HomeReplayPart::refreshReplay()
{
    const QString token = meetingToken();
    if (token.isEmpty()) {
        // The loading flag is dropped although a request may still be out; its reply will find a
        // different token and be ignored. The meeting side is still drawn, with its login hint.
        replayLoading_ = false;
        replayItems_.clear();
        replayMode_.clear();
        replaySection_->renderMerged(mergedEntries(), meetingReplayHintText(meetingReplayState().section), QString(),
                                     false, replayIdentityShortText(std::nullopt, QString()),
                                     replayIdentityText(std::nullopt, QString()));
        return;
    }
    // A call during a running request is dropped, not queued, unlike the portal load of the
    // meeting page.
    if (replayLoading_)
        return;
    const std::optional<ReplayIdentity> identity = identities_.mostRecent();
    replayLoading_ = true;
    // Numbers the requests so that a late reply can tell whether the loading flag is still its
    // own. If request 4 was sent before a logout and request 5 after the next login, reply 4 must
    // leave the flag to 5.
    const std::uint64_t generation = ++replayGeneration_;
    replaySection_->renderMerged(mergedEntries(), meetingReplayHintText(meetingReplayState().section),
                                 QStringLiteral("加载中…"), false, replayIdentityShortText(identity, replayMode_),
                                 replayIdentityText(identity, replayMode_));
    QPointer<HomeViewController> guard(&home_);
    // The identity is optional: without one an empty user token is sent, along with the device id
    // and the account token.
    api_.list(identity ? identity->token : QString(), DeviceMeta::deviceId(home_.environment().defaults), token,
              [this, guard, identity, token, generation](const ReplayApi::Result<ReplayListResult> &reply) {
                  if (guard)
                      listReply(identity, token, generation, reply);
              });
}

// Takes the identity the request was made with, not the latest one, so texts and a possible
// removal refer to what was actually asked.
void HomeReplayPart::listReply(const std::optional<ReplayIdentity> &identity, const QString &token,
                               std::uint64_t generation, const ReplayApi::Result<ReplayListResult> &reply)
{
    if (meetingToken() != token) {
        // An account switch without a logout never resets the page: free the flag unless a newer
        // request owns it.
        if (generation == replayGeneration_)
            replayLoading_ = false;
        return;
    }
    // Must come before listFailed, which may call refreshReplay; with the flag still set that call
    // would return at once.
    replayLoading_ = false;
    if (!reply.ok())
        return listFailed(identity, reply.error());
    const ReplayListResult &result = reply.value();
    // The mode comes from the server's answer and later picks the identity text, the empty text
    // and the way an entry is hidden.
    replayMode_ = result.mode;
    replayItems_ = result.items;
    quorvaneDebugLog(QStringLiteral("replay: list mode=%1 userId=%2 items=%3")
                         .arg(result.mode, result.userId)
                         .arg(result.items.size()));
    // The note appears from 20 entries on; 19 give none. It is stored as the base status, so a
    // later redraw from the meeting side shows it again.
    replayStatusBase_ = result.items.size() > 19 ? QStringLiteral("只显示最近 20 节") : QString();
    replayStatusIsError_ = false;
    // The note gives way to the empty text when nothing is left to show: 20 lessons, none of them
    // today, under the today filter read "今天没有回放".
    renderReplayPanel(replayStatusBase_, false, identity, true);
    hooks_.rebuildSideColumn(home_);
}

// Two business codes get a text that tells the user what to do. Other errors, including one of
// another kind with the same number, keep their own text.
QString HomeReplayPart::failureText(const ReplayApiError &error)
{
    if (error.kind == ReplayApiError::Kind::biz) {
        if (error.code == 30013)
            return QStringLiteral("回放服务暂时不可用,请稍后重试");
        if (error.code == 30021)
            return QStringLiteral("本机没有这间教室的入室记录,换设备或重装后请重新进入一次教室");
    }
    return error.text;
}

void HomeReplayPart::listFailed(const std::optional<ReplayIdentity> &identity, const ReplayApiError &error)
{
    // 30022: the user token is no longer valid. Asking again helps only when an identity was
    // dropped; without one the code is shown like any other, so an empty store cannot loop.
    if (error.kind == ReplayApiError::Kind::biz && error.code == 30022 && identity) {
        identities_.remove(identity->userId);
        quorvaneDebugLog(QStringLiteral("replay: 30022 已删除本地用户身份 userId=") + identity->userId);
        // The retry uses the next stored identity, or none. Each round has removed the one it
        // used, which brings the retries to an end.
        refreshReplay();
        return;
    }
    // The lessons listed earlier are not cleared, so they stay on show beneath the error text.
    replayStatusBase_ = failureText(error);
    replayStatusIsError_ = true;
    renderReplayPanel(replayStatusBase_, true, identity, true);
    hooks_.rebuildSideColumn(home_);
    home_.calls().reportFailure(error, ErrorCategory::playback, QStringLiteral("replay_list"),
                                qv::json::Json {{"op", "list"}, {"mode", replayMode_.toStdString()}});
}

// The today filter is tested first, because an empty day says nothing about whether the user has
// lessons at all. After it the mode decides, and only the user mode looks at the identity.
QString HomeReplayPart::emptyText(bool todayOnly, const QString &mode, const std::optional<ReplayIdentity> &identity)
{
    if (todayOnly)
        return QStringLiteral("今天没有回放");
    if (mode == QLatin1String("user"))
        return identity ? QStringLiteral("用户 ") + identity->userId +
                              QStringLiteral(" 上过的课 · 换设备登录同一用户看到的是同一份")
                        : QStringLiteral("这里会列出本 App 上过的课。用本 App 进教室上完一节课,回来就能看到它的回放。");
    return QStringLiteral("这台设备还没有上过课。用本 App 进教室上完一节课,回来刷新就能看到它的回放。");
}

// Draws lessons, meeting hint, status and identity in one pass. With appendEmptyText an empty list
// replaces the status by an explanation, but never an error, which has to stay readable.
void HomeReplayPart::renderReplayPanel(const QString &status, bool isError,
                                       const std::optional<ReplayIdentity> &identity, bool appendEmptyText)
{
    const std::vector<ReplayListEntry> entries = mergedEntries();
    QString shown = status;
    if (appendEmptyText && entries.empty() && !isError)
        shown = emptyText(replayFilterToday_, replayMode_, identity);
    replaySection_->renderMerged(entries, meetingReplayHintText(meetingReplayState().section), shown, isError,
                                 replayIdentityShortText(identity, replayMode_),
                                 replayIdentityText(identity, replayMode_));
}

// The branch order matters: the user mode without an identity falls through to the text for a
// device that has no record yet. An identity in any mode but user or meeting means its user had no
// lessons, so the device's records are listed.
QString HomeReplayPart::replayIdentityShortText(const std::optional<ReplayIdentity> &identity, const QString &mode)
{
    if (mode == QLatin1String("user") && identity)
        return QStringLiteral("用户 ") + who(*identity) + QStringLiteral(" · ") + roleWord(*identity);
    if (mode == QLatin1String("meeting"))
        return QStringLiteral("会议账号 · 按登录账号列出");
    if (!identity)
        return QStringLiteral("本机记录 · 进过一次教室后自动记录");
    return QStringLiteral("本机记录 · ") + identity->userId + QStringLiteral(" 名下暂无课");
}

// The long form of replayIdentityShortText with the same branches in the same order; a change to
// one belongs in the other, or the two texts will disagree.
QString HomeReplayPart::replayIdentityText(const std::optional<ReplayIdentity> &identity, const QString &mode)
{
    if (mode == QLatin1String("user") && identity)
        return QStringLiteral("用户 ") + who(*identity) + QStringLiteral(" · ") + roleWord(*identity) +
               QStringLiteral(" · 这里列出的是这个用户上过的课,换设备登录同一用户看到的是同一份");
    if (mode == QLatin1String("meeting"))
        return QStringLiteral("会议账号上过的课 · 换设备登录同一账号看到的是同一份");
    if (!identity)
        return QStringLiteral("本机(这台设备)上过的课 · 还没有用户身份:用本 App 进一次教室后自动记录");
    return QStringLiteral("本机(这台设备)上过的课 · 用户 ") + identity->userId +
           QStringLiteral(" 名下暂时没有课,已按本机记录列出");
}

// Filters the entries already loaded, without a request. The stored status is cleared, so an old
// error or the note about 20 lessons does not come back with the next redraw.
void HomeReplayPart::replayFilterChanged(int segment)
{
    replayFilterToday_ = segment == 1;
    replayStatusBase_.clear();
    replayStatusIsError_ = false;
    renderReplayPanel(QString(), false, identities_.mostRecent(), true);
    hooks_.rebuildSideColumn(home_);
}

// Drops an earlier status or error after an entry was opened or rated and redraws the list with
// the changed data; the side column follows.
void HomeReplayPart::renderAfterAction()
{
    replayStatusBase_.clear();
    replayStatusIsError_ = false;
    renderReplayPanel(QString(), false, identities_.mostRecent(), true);
    hooks_.rebuildSideColumn(home_);
}

// The entry's own address and one built from its number both go to replayURL, which returns the
// address to use. A blank number gives an empty fallback.
void HomeReplayPart::openReplay(const ReplayItem &item)
{
    const QString number = item.conferenceNo.trimmed();
    const QString fallback = number.isEmpty() ? QString() : MeetingNativeApi::replayUrl(number);
    const QString text = MeetingNativeLogic::replayURL(item.replayUrl, fallback, KeyCenter::MeetingWebURL());
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Strict parsing and the scheme test keep anything but a web address from reaching the
    // browser. The scheme is lowered first, so "HTTPS" passes too.
    if (!text.isEmpty() && url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        renderAfterAction();
        openUrl_(url);
        return;
    }
    // Stored as the base status, so the message survives redraws until an action, a filter change
    // or a new listing replaces it.
    replayStatusBase_ = QStringLiteral("回放地址暂不可用，请稍后刷新重试");
    replayStatusIsError_ = true;
    renderReplayPanel(replayStatusBase_, true, identities_.mostRecent(), true);
    hooks_.rebuildSideColumn(home_);
}

void HomeReplayPart::rateReplay(const ReplayItem &item)
{
    // An explicit false ends it for any role. With no value given, the role decides, and a host
    // may not rate.
    if (item.canRate == false)
        return;
    if (!item.canRate && item.role.toUpper() == QLatin1String("HOST"))
        return;
    // An entry without its own user id is rated as the participant this device joined with last.
    QString participantId = item.userId;
    if (participantId.isEmpty())
        participantId = HomeParticipantIds::stored(home_.environment().defaults).value(0);
    if (participantId.isEmpty()) {
        presentAlert_(QStringLiteral("暂时不能评价"),
                      QStringLiteral("这条记录没有参会者身份信息,请重新进入一次教室后再试。"));
        return;
    }
    // A second click before the window is up (a double click) opens no second window over it.
    if (LessonRatingSheet::rates(item.roomId, item.lessonId))
        return;
    LessonRatingSheet::Presentation p;
    p.roomId = item.roomId;
    p.participantId = participantId;
    p.uid = hostUid(participantId);
    p.hostName = item.hostName;
    p.skuName = item.skuName;
    p.lessonId = item.lessonId;
    p.startTime = item.startAt;
    p.endTime = item.endAt;
    // An entry without an end time, its value below 1, falls back to the last time the user
    // joined.
    p.endedAt = item.endAt < 1 ? item.lastJoinAt : item.endAt;
    // Scores from 1 to 3 are taken over; anything else starts at 2, so an unrated entry with 0
    // opens on the middle choice.
    p.initialScore = item.score >= 1 && item.score <= 3 ? item.score : 2;
    const QStringList &options = LessonRatingTags::offered(item.score);
    p.initialTags = lessonRatingAllowedTags(item.ratingTags, options);
    p.initialComment = qv::text::clipGraphemes(item.ratingComment, LessonRatingModel::kMaxCommentCharacters);
    QPointer<HomeViewController> guard(&home_);
    p.onSubmitted = [this, guard, item](const LessonRatingDraft &draft) {
        if (!guard)
            return;
        static const QStringList kScoreTexts {QString(), QStringLiteral("不满意"), QStringLiteral("满意"),
                                              QStringLiteral("非常满意")};
        // The entry is looked up again by room and lesson because the list may have been replaced
        // while the sheet was open. If it is gone, no entry is changed and the redraw alone
        // follows.
        const auto rated = std::find_if(replayItems_.begin(), replayItems_.end(), [&](const ReplayItem &each) {
            return each.roomId == item.roomId && each.lessonId == item.lessonId;
        });
        if (rated != replayItems_.end()) {
            rated->score = draft.score;
            // The clamp keeps the index inside the four texts: 3 gives "非常满意", 7 would give the
            // same, and a negative score gives the empty text.
            rated->scoreText = kScoreTexts.at(int(std::clamp<std::int64_t>(draft.score, 0, 3)));
            rated->ratingTags = draft.tags;
            rated->ratingComment = draft.comment;
            // A newer listing may lack the host's name; the one known when the sheet was opened
            // then fills in.
            if (rated->hostName.isEmpty())
                rated->hostName = item.hostName;
        }
        renderAfterAction();
    };
    // A failed submission is written to standard error and leaves the entry as it was.
    p.onFailed = [](const QString &message) {
        qv::writeStandardError(QStringLiteral("Quorvane: replay rating 提交失败:") + message + QLatin1Char('\n'));
    };
    presentRating_(std::move(p));
}

void HomeReplayPart::confirmDeleteReplay(const ReplayItem &item)
{
    QPointer<HomeViewController> guard(&home_);
    // The entry is captured by value, so the removal concerns the one that was clicked even if the
    // list changes while the question is open.
    presentConfirm_(kDeleteTitle, kDeleteMessage, [this, guard, item] {
        if (guard)
            performDeleteReplay(item);
    });
}

// Hides the entry on the server and leaves the list alone until the reply. The identity is
// captured with the request, so an expired login removes the one that was really used.
void HomeReplayPart::performDeleteReplay(const ReplayItem &item)
{
    const std::optional<ReplayIdentity> identity = identities_.mostRecent();
    const QString token = meetingToken();
    QPointer<HomeViewController> guard(&home_);
    auto done = [this, guard, item, identity](const ReplayApi::Result<void> &reply) {
        if (guard)
            hideReply(item, identity, reply);
    };
    // A list that came by user is hidden with that user's token. Otherwise the device id stands
    // in, and role and uid are sent as well to name the entry.
    if (replayMode_ == QLatin1String("user") && identity)
        api_.hide(identity->token, item.roomId, item.lessonId, token, std::move(done));
    else
        api_.hide(DeviceMeta::deviceId(home_.environment().defaults), item.roomId, item.role, item.uid, item.lessonId,
                  token, std::move(done));
}

void HomeReplayPart::hideReply(const ReplayItem &item, const std::optional<ReplayIdentity> &identity,
                               const ReplayApi::Result<void> &reply)
{
    if (reply.ok()) {
        // Room and lesson together identify an entry, as in the rating; the same room may hold
        // other lessons that must stay.
        std::erase_if(replayItems_, [&](const ReplayItem &each) {
            return each.roomId == item.roomId && each.lessonId == item.lessonId;
        });
        renderMeetingReplaySection();
        hooks_.rebuildSideColumn(home_);
        home_.showHomeToast(QStringLiteral("已删除"));
        return;
    }
    const ReplayApiError &error = reply.error();
    QString text = failureText(error);
    // As in the listing, an expired user token drops the identity. Here there is no automatic
    // second try, so the text asks the user to enter a classroom again, which is why it replaces
    // the one from failureText.
    if (error.kind == ReplayApiError::Kind::biz && error.code == 30022) {
        if (identity)
            identities_.remove(identity->userId);
        text = QStringLiteral("登录状态已失效,请重新进入一次教室后再看回放");
    }
    home_.showHomeToast(text);
    home_.calls().reportFailure(error, ErrorCategory::playback, QStringLiteral("replay_list"),
                                qv::json::Json {{"op", "hide"}, {"roomId", item.roomId.toStdString()}});
}

// A blank text does nothing, not even clear the clipboard. Otherwise the text is read back after
// writing, and the toast reports success only if it matches.
void HomeReplayPart::copyReplayLink(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(trimmed);
    home_.showHomeToast(clipboard->text() == trimmed ? QStringLiteral("链接已复制")
                                                     : QStringLiteral("复制失败，请稍后重试"));
}

// The today filter keeps its value. The portal's replays belong to the meeting page part, which
// clears them in its own reset.
void HomeReplayPart::resetSignedIn()
{
    replayItems_.clear();
    replayMode_.clear();
    replayLoading_ = false;
    replayStatusBase_.clear();
    replayStatusIsError_ = false;
    // The reset can come before the page has been built, and the flags are cleared even then.
    if (replaySection_)
        renderMeetingReplaySection();
}

// Decides what the meeting side shows, in order of precedence: preview entries, missing login,
// first load, failure, then the entries. The state is worked out on each call and not stored, so
// it cannot lag behind the portal.
HomeReplayPart::MeetingReplayState HomeReplayPart::meetingReplayState() const
{
    // Emptiness is judged after portalReplays has processed the entries, so the hint matches what
    // would really be listed.
    const auto listed = [](std::vector<MeetingNative::PortalReplay> items) {
        return items.empty() ? MeetingReplayState {MeetingSection::empty, {}}
                             : MeetingReplayState {MeetingSection::items, std::move(items)};
    };
    if (meetingReplayPreviewItems_)
        return listed(MeetingNativeLogic::portalReplays(*meetingReplayPreviewItems_));
    if (meetingToken().isEmpty())
        return {MeetingSection::loginRequired, {}};
    const HomeMeetingPagePart &portal = *lists_.meetingPage;
    // Loading and failure are reported only when no replays are held, so a reload or a later
    // failure does not take away entries that are already on show.
    if (portal.meetingReplaysLoading() && portal.meetingReplays().empty())
        return {MeetingSection::loading, {}};
    if (!portal.meetingReplaysLoaded() && portal.meetingReplays().empty())
        return {MeetingSection::failed, {}};
    return listed(MeetingNativeLogic::portalReplays(portal.meetingReplays()));
}

// The items state has no hint because the entries speak for themselves; the final return covers a
// value outside the enumeration.
QString HomeReplayPart::meetingReplayHintText(MeetingSection section)
{
    switch (section) {
    case MeetingSection::loginRequired:
        return QStringLiteral("登录后可查看会议回放");
    case MeetingSection::loading:
        return QStringLiteral("正在加载会议回放…");
    case MeetingSection::failed:
        return QStringLiteral("会议回放暂时加载不到，点上方刷新重试");
    case MeetingSection::empty:
        return QStringLiteral("还没有会议回放");
    case MeetingSection::items:
        return QString();
    }
    return QString();
}

// Redraws from the stored lesson state when the meeting side has changed. During a load the error
// flag and the empty text are both held back, so the loading text is not overwritten.
void HomeReplayPart::renderMeetingReplaySection()
{
    if (!replaySection_)
        return;
    const QString status = replayLoading_ ? QStringLiteral("加载中…") : replayStatusBase_;
    renderReplayPanel(status, !replayLoading_ && replayStatusIsError_, identities_.mostRecent(), !replayLoading_);
    home_.page(HomeViewController::Page::replay)->updateGeometry();
}

// A blank number gives no address at all, even if the replay has one of its own; copyReplayLink
// then copies nothing unless the replay brings a share text.
QString HomeReplayPart::meetingReplayShareUrl(const MeetingNative::PortalReplay &replay)
{
    const QString number = replay.meetingNo.trimmed();
    if (number.isEmpty())
        return QString();
    return MeetingNativeLogic::replayURL(replay.replayUrl, MeetingNativeApi::replayUrl(number),
                                         KeyCenter::MeetingWebURL());
}

void HomeReplayPart::openMeetingReplay(const QString &meetingNo, const QString &replayUrl)
{
    const QString number = meetingNo.trimmed();
    if (number.isEmpty())
        return;
    // A replay with just number and address is enough for meetingReplayShareUrl, so opening and
    // copying arrive at the same link.
    MeetingNative::PortalReplay replay;
    replay.meetingNo = number;
    replay.replayUrl = replayUrl;
    const QString text = meetingReplayShareUrl(replay);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web links go to the browser.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        openUrl_(url);
        quorvaneDebugLog(QStringLiteral("replay: 打开会议回放 no=") + MeetingNativeLogic::meetingNoDisplay(number) +
                         QStringLiteral(" url=") + text);
        return;
    }
    // Unlike openReplay, a bad address is reported in the window's status and leaves the panel's
    // status untouched.
    home_.showStatus(QStringLiteral("回放地址无效，请稍后重试"), true);
    quorvaneDebugLog(QStringLiteral("replay: 会议回放地址无效 no=") + number + QStringLiteral(" url=") + text);
}

void HomeReplayPart::confirmDeleteMeetingReplay(const MeetingNative::PortalReplay &replay)
{
    QPointer<HomeViewController> guard(&home_);
    presentConfirm_(kDeleteTitle, kDeleteMessage, [this, guard, replay] {
        if (guard)
            performDeleteMeetingReplay(replay);
    });
}

void HomeReplayPart::performDeleteMeetingReplay(const MeetingNative::PortalReplay &replay)
{
    const QString token = meetingToken();
    // The login may have ended while the question was open, so the token is read only now and its
    // absence is told to the user.
    if (token.isEmpty()) {
        home_.showHomeToast(QStringLiteral("请先登录后再删除会议"));
        return;
    }
    // The number is sent as it stands; removeMeetingReplays trims it when it looks for the entries
    // to remove.
    const QString number = replay.meetingNo;
    QPointer<HomeViewController> guard(&home_);
    home_.environment().account.api.hideMeeting(
        number, token, [this, guard, number](const MeetingNativeApi::Result<void> &reply) {
            if (!guard)
                return;
            HomeMeetingPagePart &portal = *lists_.meetingPage;
            if (reply.ok()) {
                // The replays live in the meeting page part, so the removal happens there, and the
                // redraw afterwards picks it up through meetingReplayState.
                portal.removeMeetingReplays(number);
                renderMeetingReplaySection();
                home_.showHomeToast(QStringLiteral("已删除"));
                return;
            }
            const MeetingNative::ApiError &error = reply.error();
            // The account is cleared first, so the refresh that follows already sees the user
            // signed out. The list is forgotten rather than kept, as it belonged to the ended
            // login.
            if (error.requiresLogin()) {
                home_.environment().account.account.clear();
                portal.forgetMeetingReplays();
                portal.signedOutRefresh();
                home_.presentEntryLoginGateIfNeeded(false);
                return;
            }
            // A transport error has no server text to show, so its cause is put after a prefix;
            // other errors bring a message of their own.
            home_.showHomeToast(error.kind == MeetingNative::ApiError::Kind::transport
                                    ? QStringLiteral("删除失败:") + error.cause.message
                                    : error.messageText());
        });
}

// The window is laid out first, because layoutPage reads the page size that results from it.
void HomeReplayPart::finishShot()
{
    HomeShots::layOutFully(home_);
    layoutPage();
}

// Fills the page with given entries in place of a request. An identity selects the user mode and
// its texts, and none selects the device mode.
void HomeReplayPart::prepareReplayTabForShot(std::vector<ReplayItem> items,
                                             const std::optional<ReplayIdentity> &identity,
                                             std::optional<std::vector<MeetingNative::PortalReplay>> meetingReplays)
{
    replayItems_ = std::move(items);
    replayMode_ = identity ? QStringLiteral("user") : QStringLiteral("device");
    // Given replays take precedence over the portal in meetingReplayState, with or without a
    // login. Passing none leaves an earlier preview in place.
    if (meetingReplays)
        meetingReplayPreviewItems_ = std::move(meetingReplays);
    home_.showPage(HomeViewController::Page::replay);
    replayStatusBase_.clear();
    replayStatusIsError_ = false;
    renderReplayPanel(QString(), false, identity, true);
    hooks_.rebuildSideColumn(home_);
    finishShot();
}

void HomeReplayPart::prepareReplayErrorForShot(const QString &message)
{
    home_.showPage(HomeViewController::Page::replay);
    replayMode_ = QStringLiteral("device");
    const std::optional<ReplayIdentity> identity = identities_.mostRecent();
    // The message goes straight to the list and is not stored as the base status, so the next
    // regular redraw replaces it.
    replaySection_->renderMerged(mergedEntries(), meetingReplayHintText(meetingReplayState().section), message, true,
                                 replayIdentityShortText(identity, replayMode_),
                                 replayIdentityText(identity, replayMode_));
    finishShot();
}

// Empties the lessons but not the meeting replays; if any of those are on show, the list is not
// empty and no empty text appears.
void HomeReplayPart::prepareReplayEmptyForShot()
{
    home_.showPage(HomeViewController::Page::replay);
    replayItems_.clear();
    replayMode_ = QStringLiteral("device");
    replayStatusBase_.clear();
    replayStatusIsError_ = false;
    renderReplayPanel(QString(), false, std::nullopt, true);
    hooks_.rebuildSideColumn(home_);
    finishShot();
}
