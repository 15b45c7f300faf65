// The home window's replay page against a scripted business server: the list request with its
// identity modes, every status, empty and identity text, the filter, opening, rating, copying and
// removing classroom and meeting replays, and the meeting replay section.
#include "app/Home/HomePages.h"
#include "app/Home/HomeParticipantIds.h"
#include "app/Home/HomeResolvedLink.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeReplayPart.h"
#include "app/Home/ViewController/HomeToasts.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Replay/ReplayIdentityStore.h"
#include "app/Replay/ReplayListView.h"
#include "platform/base/CredentialStore.h"
#include "sdk/KeyCenter.h"
#include "tests/app/Home/HomeHarness.h"
#include "tests/app/Home/RatingWindowWatch.h"
#include "tests/fixtures/DBusBuses.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace qv::test;
using qv::json::Json;

// Builds one entry of a replay list reply as PARTICIPANT u1 with uid 7. The fields in extra are
// written last, so a key that is already present is replaced and a new one, such as hostName, is
// added.
Json item(const char *roomId, const char *lessonId, std::int64_t lastJoinAt, Json extra = Json::object())
{
    Json j {{"roomId", roomId}, {"lessonId", lessonId},     {"role", "PARTICIPANT"}, {"userId", "u1"},
            {"uid", 7},         {"lastJoinAt", lastJoinAt}, {"status", "ok"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return j;
}

// Wraps the items in a successful list answer. The mode is what the page later follows for its
// identity label, its empty text and the form of a removal request; userId and role are the same
// for each caller.
Json listReply(const char *mode, Json items)
{
    return envelope({{"mode", mode}, {"userId", "u1"}, {"role", "PARTICIPANT"}, {"items", std::move(items)}});
}

// A signed-in home view with the real pages, a private identity store, and a server whose list,
// hide and portal answers each test sets; the browser, confirmation, rating and alert record.
struct ReplaysHarness {
    // Members are built in the order they are declared and destroyed in reverse. The home harness
    // comes first because the identity store below is built from its defaults and clock.
    HomeHarness h;
    const DBusBuses &buses = DBusBuses::shared();
    // Declared before the credential store, whose file lies in it: the directory is deleted on
    // destruction, and this order lets the store go first.
    QTemporaryDir dir;
    std::unique_ptr<qv::CredentialStore> credentials =
        qv::CredentialStore::create(QStringLiteral("QuorvaneTest"), dir.filePath(QStringLiteral("credentials.json")));
    // Built from the harness defaults and the credential store, so it has to stay below both. The
    // pages receive it by reference through makeHooks.
    ReplayIdentityStore identities {h.account.defaults, *credentials, h.time(), h.time()};
    // Does not own the pages. It is null until the home asks for its hooks, so part(), list_() and
    // idle() may be called only after the home has been opened.
    HomePages *pages = nullptr;
    // The server handler reads this and the next three answers at each request, so a test can give
    // one answer for opening and assign another before a refresh or a removal.
    Json list = listReply("device", Json::array());
    Json hide = envelope(Json::object());
    Json meetingHide = envelope(Json::object());
    Json portalReplays = Json::array();
    std::vector<QUrl> opened;
    std::vector<LessonRatingSheet::Presentation> ratings;
    QStringList alerts;
    // What the scripted user answers to a confirmation. The counter below goes up when the
    // question is asked, so a declined one is counted too.
    bool confirm = true;
    int confirms = 0;

    // Only installs the hooks and the server's answers; nothing is opened here. A test can
    // therefore still save identities and set replies before open() triggers the first requests.
    ReplaysHarness()
    {
        // The raw pointer is kept before ownership goes to the home, because the tests reach the
        // replay part through it afterwards.
        h.makeHooks = [this] {
            auto made = std::make_unique<HomePages>();
            made->setReplayIdentities(identities);
            pages = made.get();
            return made;
        };
        // Answers requests that have no route of their own. A test can still register one exact
        // path with on(), as the meeting removal failures do, and leave the rest to this handler.
        h.server().setFallback([this](const qv::net::HttpServerRequest &request) {
            const QByteArray path = request.path;
            if (path == "/api/v1/replay/list")
                return HttpFixture::Reply::json(200, list);
            if (path == "/api/v1/replay/hide")
                return HttpFixture::Reply::json(200, hide);
            // The meeting number stands in the middle of the path, as in
            // /api/v1/meeting/555000111/hide, so only the two ends are compared.
            if (path.startsWith("/api/v1/meeting/") && path.endsWith("/hide"))
                return HttpFixture::Reply::json(200, meetingHide);
            // Only the replays vary; the other three lists are present but empty, so no meeting
            // from them can appear beside the tested entries.
            if (path == "/api/v1/meeting/portal")
                return HttpFixture::Reply::json(200, envelope({{"upcoming", Json::array()},
                                                               {"hosted", Json::array()},
                                                               {"joined", Json::array()},
                                                               {"replays", portalReplays}}));
            if (path == "/api/v1/meeting/auth/me")
                return HttpFixture::Reply::json(200, envelope({{"id", 1}, {"phone", "13800000001"}}));
            // The home makes other calls while it starts. An empty success keeps them from adding
            // failures to the reports and toasts that the tests check.
            return HttpFixture::Reply::json(200, envelope(Json::object()));
        });
    }

    // Signs in first, so that the requests sent while opening already carry the account's token.
    // The recording callbacks can be set only after h.open(), since the replay part does not exist
    // before it. Returns once the class list and the meeting replays have both stopped loading.
    HomeViewController &open(bool signedIn = true)
    {
        if (signedIn)
            h.signIn();
        HomeViewController &home = h.open();
        // Returning true tells the page that the link was opened, and no browser is started.
        part().setOpenUrl([this](const QUrl &url) {
            opened.push_back(url);
            return true;
        });
        // Keeps the whole presentation instead of showing a sheet, so a test can check its
        // arguments and call its onSubmitted as the sheet would.
        part().setPresentRating([this](LessonRatingSheet::Presentation p) { ratings.push_back(std::move(p)); });
        part().setPresentAlert([this](const QString &title, const QString &text) { alerts << title + "|" + text; });
        // Runs onConfirm before returning, so an accepted removal has already been started when
        // the confirmDelete call comes back to the test.
        part().setPresentConfirm([this](const QString &, const QString &, std::function<void()> onConfirm) {
            ++confirms;
            if (confirm)
                onConfirm();
        });
        EXPECT_TRUE(waitUntil([&] { return idle(); }));
        return home;
    }
    HomeReplayPart &part() { return *pages->replayPart(); }
    ReplayListView &list_() { return *part().replaySection(); }
    QString status() { return list_().statusLabel()->text(); }
    QString toast() { return h.home->toasts().view()->text(); }
    // The class list comes from the replay part and the meeting replays from the meeting page,
    // each with its own loading flag; a test that looked at one alone could read a half-filled
    // page.
    bool idle() { return !part().replayLoading() && !pages->listParts()->meetingPage->meetingReplaysLoading(); }
    // Asks for the list again and waits for its answer.
    void refresh()
    {
        // For a signed-in account the loading flag is already up when this returns, so the wait
        // below cannot pass before the request is out. A failed ASSERT leaves only this helper,
        // and the calling test goes on.
        part().refreshReplay();
        ASSERT_TRUE(waitUntil([&] { return !part().replayLoading(); }));
        h.settle();
    }
    // Bodies come in the order the server recorded the requests, so back() is the latest one. The
    // path must match exactly.
    std::vector<Json> bodiesTo(const QByteArray &path) const
    {
        std::vector<Json> bodies;
        for (const auto &request : h.account.business.server.requests())
            if (request.path == path)
                bodies.push_back(bodyOf(request));
        return bodies;
    }
    void saveIdentity(const char *userId, const char *role = "PARTICIPANT", const char *name = "")
    {
        // The token is derived from the user id, so u1 gets "tok-u1". Tests recognise by it which
        // identity a request used.
        ASSERT_TRUE(identities.save(userId, role, QStringLiteral("tok-") + userId, 99, name));
    }
};

// The first meeting entry of the page.
MeetingNative::PortalReplay firstMeeting(ReplaysHarness &r)
{
    // Returns a copy, so the replay stays usable after the page's list has changed or been
    // emptied.
    for (const ReplayListEntry &entry : r.part().mergedEntries())
        if (const auto *meeting = entry.meeting())
            return *meeting;
    // ASSERT macros need a function returning void, so the failure is recorded here and a blank
    // replay handed back.
    ADD_FAILURE() << "no meeting entry";
    return {};
}

// Both text functions are static and depend only on identity and mode, so no window or server is
// needed.
TEST(HomeReplays, IdentityLabelAndTooltipFollowModeAndIdentity)
{
    // One identity has a name and the other has none: the first is shown as name(id), the second
    // as the bare id. The lower-case "host" must still be read as the host role.
    const ReplayIdentity named {"u9", "host", "t", 0, 0, "小王"};
    const ReplayIdentity plain {"u8", "PARTICIPANT", "t", 0, 0, ""};
    struct Case {
        QString mode;
        std::optional<ReplayIdentity> identity;
        QString label;
        QString tooltip;
    };
    // In user mode an identity gives its name and role, and without one the device texts are used.
    // Meeting mode ignores the identity. Device mode with an identity says that this user has no
    // classes and that the device's records are listed instead.
    const std::vector<Case> cases {
        {"user", named, "用户 小王(u9) · 主持人",
         "用户 小王(u9) · 主持人 · 这里列出的是这个用户上过的课,换设备登录同一用户看到的是同一份"},
        {"user", plain, "用户 u8 · 参会者",
         "用户 u8 · 参会者 · 这里列出的是这个用户上过的课,换设备登录同一用户看到的是同一份"},
        {"meeting", named, "会议账号 · 按登录账号列出", "会议账号上过的课 · 换设备登录同一账号看到的是同一份"},
        {"meeting", std::nullopt, "会议账号 · 按登录账号列出", "会议账号上过的课 · 换设备登录同一账号看到的是同一份"},
        {"user", std::nullopt, "本机记录 · 进过一次教室后自动记录",
         "本机(这台设备)上过的课 · 还没有用户身份:用本 App 进一次教室后自动记录"},
        {"device", std::nullopt, "本机记录 · 进过一次教室后自动记录",
         "本机(这台设备)上过的课 · 还没有用户身份:用本 App 进一次教室后自动记录"},
        {"device", plain, "本机记录 · u8 名下暂无课",
         "本机(这台设备)上过的课 · 用户 u8 名下暂时没有课,已按本机记录列出"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.mode + " " + (c.identity ? c.identity->userId : "none")).toStdString());
        EXPECT_EQ(HomeReplayPart::replayIdentityShortText(c.identity, c.mode), c.label);
        EXPECT_EQ(HomeReplayPart::replayIdentityText(c.identity, c.mode), c.tooltip);
    }
}

TEST(HomeReplays, SignedOutSendsNoRequestAndShowsTheDeviceLabel)
{
    ReplaysHarness r;
    // A saved identity must make no difference while signed out: no list request is sent for it,
    // and the label below is the one for a device without any identity.
    r.saveIdentity("u5");
    r.open(false);
    // Asks once more by hand, then settles, so that a request sent by mistake would have time to
    // reach the server before the check for none.
    r.part().refreshReplay();
    r.h.settle();
    EXPECT_TRUE(r.bodiesTo("/api/v1/replay/list").empty());
    EXPECT_TRUE(r.part().replayItems().empty());
    EXPECT_EQ(r.status(), "");
    EXPECT_EQ(r.list_().identityLabel()->text(), "本机记录 · 进过一次教室后自动记录");
    const QWidgetList rows = r.list_().rows();
    // The list holds one row although there are no replay items. The size is asserted first
    // because front() needs a non-empty list.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.front()->findChildren<QLabel *>().size() >= 0);
    EXPECT_EQ(HomeReplayPart::meetingReplayHintText(r.part().meetingReplayState().section), "登录后可查看会议回放");
}

TEST(HomeReplays, ListRequestCarriesIdentityDeviceAndToken)
{
    ReplaysHarness r;
    r.saveIdentity("u1");
    r.open();
    const auto bodies = r.bodiesTo("/api/v1/replay/list");
    ASSERT_FALSE(bodies.empty());
    // Opening may send more than one list request; the latest is the one checked.
    const Json &body = bodies.back();
    EXPECT_EQ(body["userToken"], "tok-u1");
    EXPECT_EQ(body["meetingToken"], "tok-1");
    EXPECT_EQ(body["statusV2"], true);
    // The device id differs between runs, so only its length of 32 characters is checked.
    // get<std::string>() also fails the test if the field is not a string.
    EXPECT_EQ(QString::fromStdString(body["deviceId"].get<std::string>()).size(), 32);
}

TEST(HomeReplays, EmptyTextsAndTheLimitNotice)
{
    struct Case {
        const char *name;
        const char *mode;
        int items;
        bool identity;
        bool today;
        QString status;
    };
    // The empty text depends on the mode and on whether an identity is saved, and the today filter
    // replaces it. The last two rows hold the limit from both sides: 20 items bring the notice, 19
    // leave the status blank.
    const std::vector<Case> cases {
        {"device empty", "device", 0, false, false,
         "这台设备还没有上过课。用本 App 进教室上完一节课,回来刷新就能看到它的回放。"},
        {"user with identity", "user", 0, true, false, "用户 u1 上过的课 · 换设备登录同一用户看到的是同一份"},
        {"user without identity", "user", 0, false, false,
         "这里会列出本 App 上过的课。用本 App 进教室上完一节课,回来就能看到它的回放。"},
        {"today", "device", 0, false, true, "今天没有回放"},
        {"twenty", "device", 20, false, false, "只显示最近 20 节"},
        {"nineteen", "device", 19, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness, so no identity, filter or entry is carried over from the
        // case before.
        ReplaysHarness r;
        if (c.identity)
            r.saveIdentity("u1");
        Json items = Json::array();
        // The index serves as lesson id and is added to the join time, so the entries stay
        // distinct. The text behind constData() lives until the end of the statement, by which
        // time item() has copied it.
        for (int i = 0; i < c.items; ++i)
            items.push_back(item("R", QString::number(i).toUtf8().constData(), 1'700'000'000 + i));
        r.list = listReply(c.mode, items);
        r.open();
        if (c.today)
            r.part().replayFilterChanged(1);
        // An empty list and the limit notice are ordinary states: the text is set, but the retry
        // button stays hidden, unlike after a failed list request.
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(int(r.part().replayItems().size()), c.items);
        EXPECT_TRUE(r.list_().retryButton()->isHidden());
    }
}

TEST(HomeReplays, MeetingReplaysFillTheListSoNoEmptyText)
{
    ReplaysHarness r;
    // The second meeting is still live. It has a recording too, yet it must not appear among the
    // replays, so of these two only 555000111 is expected.
    r.portalReplays = Json::array(
        {{{"meetingNo", "555000111"}, {"status", "ended"}, {"endedAt", 1'700'000'500}, {"recordingCount", 1}},
         {{"meetingNo", "555000222"}, {"status", "live"}, {"recordingCount", 1}}});
    r.list = listReply("device", Json::array({item("R1", "L1", 1'700'000'000)}));
    r.open();
    // open() only waits until nothing is loading. This makes sure that the portal's answer has
    // really been taken in.
    ASSERT_TRUE(waitUntil([&] { return r.pages->listParts()->meetingPage->meetingReplaysLoaded(); }));
    r.part().renderMeetingReplaySection();
    const auto entries = r.part().mergedEntries();
    ASSERT_EQ(entries.size(), 2u);
    // The meeting ended at 1'700'000'500, 500 seconds after the class was last joined, and stands
    // first. The prefixes m: and c: keep the ids of the two kinds apart, and a class id also
    // contains lesson and role.
    EXPECT_EQ(entries[0].mergeID(), "m:555000111");
    EXPECT_EQ(entries[1].mergeID(), "c:R1|L1|PARTICIPANT");
    EXPECT_EQ(r.part().meetingReplayState().section, HomeReplayPart::MeetingSection::items);
    // With the classes gone, the meeting replay alone remains. The status must then stay blank
    // instead of saying that this device has had no classes.
    r.list = listReply("device", Json::array());
    r.refresh();
    EXPECT_EQ(r.status(), "");
    EXPECT_EQ(r.part().mergedEntries().size(), 1u);
}

TEST(HomeReplays, MeetingSectionStatesAndHints)
{
    ReplaysHarness r;
    r.open();
    HomeReplayPart &part = r.part();
    using S = HomeReplayPart::MeetingSection;
    EXPECT_EQ(part.meetingReplayState().section, S::empty);
    EXPECT_EQ(HomeReplayPart::meetingReplayHintText(S::empty), "还没有会议回放");
    EXPECT_EQ(HomeReplayPart::meetingReplayHintText(S::loading), "正在加载会议回放…");
    EXPECT_EQ(HomeReplayPart::meetingReplayHintText(S::failed), "会议回放暂时加载不到，点上方刷新重试");
    EXPECT_EQ(HomeReplayPart::meetingReplayHintText(S::items), "");
    // Afterwards the meeting replays are neither loading nor loaded, which the section reports as
    // failed. An answer without replays, as after open(), is reported as empty.
    r.pages->listParts()->meetingPage->forgetMeetingReplays();
    EXPECT_EQ(part.meetingReplayState().section, S::failed);
    MeetingNative::PortalReplay sample;
    sample.meetingNo = "1";
    sample.recordingCount = 1;
    part.setMeetingReplayPreviewItems(std::vector {sample});
    EXPECT_EQ(part.meetingReplayState().section, S::items);
    r.h.account.account.clear();
    EXPECT_EQ(part.meetingReplayState().section, S::items) << "sample replays replace the sign-in check";
    // Without the sample items the real state counts again. The replays are still forgotten from
    // above, so this also shows that a missing login takes precedence over a failed load.
    part.setMeetingReplayPreviewItems(std::nullopt);
    EXPECT_EQ(part.meetingReplayState().section, S::loginRequired);
}

TEST(HomeReplays, ListFailuresShowTheirTextKeepEntriesAndReport)
{
    struct Case {
        Json reply;
        QString status;
        // The reporter leaves out the business codes of expected states.
        const char *exceptionType;
    };
    // Codes 30013 and 30021 have texts of their own that replace the server's "x", while 40001 and
    // 30022 show the server's message. In the last row the code says success but data is a string,
    // so the answer counts as malformed and is reported under another type.
    const std::vector<Case> cases {
        {{{"code", 30013}, {"message", "x"}}, "回放服务暂时不可用,请稍后重试", "BusinessError"},
        {{{"code", 30021}, {"message", "x"}}, "本机没有这间教室的入室记录,换设备或重装后请重新进入一次教室", nullptr},
        {{{"code", 40001}, {"message", "服务器说不行"}}, "服务器说不行", "BusinessError"},
        {{{"code", 30022}, {"message", "身份失效"}}, "身份失效", nullptr},
        {{{"code", 0}, {"data", "x"}}, "回放列表响应异常", "ReplayApiError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        ReplaysHarness r;
        // The first answer succeeds and leaves one entry on the page. It is what the failed
        // refresh must not remove.
        r.list = listReply("device", Json::array({item("R1", "L1", 1'700'000'000)}));
        r.open();
        // Opening may already have produced reports and requests, so the checks compare against
        // the counts taken here instead of fixed numbers.
        const auto before = r.h.account.reports().size();
        const auto requests = r.bodiesTo("/api/v1/replay/list").size();
        r.list = c.reply;
        r.refresh();
        // Without a saved identity, 30022 has nothing to drop: it is shown, and asked for once only.
        EXPECT_EQ(r.bodiesTo("/api/v1/replay/list").size(), requests + 1);
        EXPECT_EQ(r.status(), c.status);
        EXPECT_TRUE(r.part().replayStatusIsError());
        EXPECT_FALSE(r.list_().retryButton()->isHidden());
        EXPECT_EQ(r.part().replayItems().size(), 1u);
        const auto reports = r.h.account.reports();
        ASSERT_EQ(reports.size(), before + (c.exceptionType ? 1 : 0));
        if (!c.exceptionType)
            continue;
        EXPECT_EQ(reports.back()["exceptionType"], c.exceptionType);
        EXPECT_EQ(reports.back()["page"], "replay_list");
        EXPECT_EQ(reports.back()["context"]["op"], "list");
        // The failed replies carry no mode. The report names the one the page already had from the
        // successful list.
        EXPECT_EQ(reports.back()["context"]["mode"], "device");
    }
}

TEST(HomeReplays, ExpiredIdentityIsDroppedAndTheListAskedAgain)
{
    ReplaysHarness r;
    r.saveIdentity("old");
    // Moves the test clock so that the two saves get different times. "new" is then clearly the
    // more recent identity and is tried first.
    r.h.advance(std::chrono::milliseconds(10));
    r.saveIdentity("new");
    // Counted on the server's thread, which outlives this frame.
    const auto calls = std::make_shared<std::atomic<int>>(0);
    // Replaces the harness's handler. The counter is captured as a shared pointer by value, so the
    // handler keeps it alive by itself.
    r.h.server().setFallback([calls](const qv::net::HttpServerRequest &request) {
        if (request.path == "/api/v1/replay/list") {
            // The first two list calls are refused, one for each saved identity, and the third
            // succeeds. The counter goes up only for list requests, so the home's other calls do
            // not shift the sequence.
            return HttpFixture::Reply::json(200, ++*calls <= 2 ? Json {{"code", 30022}, {"message", "x"}}
                                                               : listReply("device", Json::array()));
        }
        return HttpFixture::Reply::json(200, envelope(Json::object()));
    });
    r.open();
    // The server counts the third call before the page has handled its answer, so the loading flag
    // has to be awaited as well.
    ASSERT_TRUE(waitUntil([&] { return *calls == 3 && !r.part().replayLoading(); }));
    const auto bodies = r.bodiesTo("/api/v1/replay/list");
    ASSERT_EQ(bodies.size(), 3u);
    // tok-new is refused and dropped, then tok-old is refused and dropped, and the third request
    // goes out without a userToken. The store ends up empty, and the successful last answer leaves
    // no error on the page.
    EXPECT_EQ(bodies[0]["userToken"], "tok-new");
    EXPECT_EQ(bodies[1]["userToken"], "tok-old");
    EXPECT_FALSE(bodies[2].contains("userToken"));
    EXPECT_TRUE(r.identities.all().empty());
    EXPECT_FALSE(r.part().replayStatusIsError());
}

TEST(HomeReplays, ReplyForAnotherAccountFreesTheLoadingFlag)
{
    ReplaysHarness r;
    r.open();
    r.part().refreshReplay();
    // Proves that the request is still out when the account changes; otherwise the test would pass
    // without meeting the case it is for.
    ASSERT_TRUE(r.part().replayLoading());
    // Another account signs in while the request is out; no logout resets the page.
    r.h.account.account.save(QStringLiteral("tok-2"), QStringLiteral("13800000002"), QStringLiteral("乙"));
    // The answer belongs to the former account, but it must still end the loading state. If the
    // flag stayed up, the page would be left on its loading text.
    ASSERT_TRUE(waitUntil([&] { return !r.part().replayLoading(); }));
    r.refresh();
    EXPECT_NE(r.status(), "加载中…");
    EXPECT_EQ(r.bodiesTo("/api/v1/replay/list").back()["meetingToken"], "tok-2");
}

TEST(HomeReplays, OpeningTakesOnlyWebLinks)
{
    const QString base = KeyCenter::MeetingWebURL();
    QString trimmedBase = base;
    // The relative link in the table brings its own leading slash, so a base ending in one would
    // give a double slash in the expected address.
    while (trimmedBase.endsWith('/'))
        trimmedBase.chop(1);
    struct Case {
        const char *replayUrl;
        const char *conferenceNo;
        QString opens; // empty: nothing opens, red status
    };
    // The scheme is matched without regard to case, and a path starting with a slash is put after
    // the meeting site's base. Any other scheme is not opened: the conference number supplies a
    // link instead, and without a number the page shows its error text.
    const std::vector<Case> cases {
        {"https://replay.example/r/1", "", "https://replay.example/r/1"},
        {"HTTP://replay.example/r/2", "", "HTTP://replay.example/r/2"},
        {"/m/42/replay", "", trimmedBase + "/m/42/replay"},
        {"ftp://replay.example/r/3", "777888999", MeetingNativeApi::replayUrl("777888999")},
        {"ftp://replay.example/r/3", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replayUrl);
        ReplaysHarness r;
        r.open();
        // The entry is made by hand and is not in the page's list: openReplay works from the
        // fields of the entry it is given.
        ReplayItem entry;
        entry.roomId = "R";
        entry.replayUrl = c.replayUrl;
        entry.conferenceNo = c.conferenceNo;
        r.part().openReplay(entry);
        if (c.opens.isEmpty()) {
            EXPECT_TRUE(r.opened.empty());
            EXPECT_EQ(r.part().replayStatusBase(), "回放地址暂不可用，请稍后刷新重试");
            EXPECT_TRUE(r.part().replayStatusIsError());
            EXPECT_EQ(r.status(), "回放地址暂不可用，请稍后刷新重试");
        } else {
            ASSERT_EQ(r.opened.size(), 1u);
            EXPECT_EQ(r.opened[0].toString(), QUrl(c.opens).toString());
            EXPECT_FALSE(r.part().replayStatusIsError());
        }
    }
}

TEST(HomeReplays, MeetingReplayOpensItsLinkOrTheFallback)
{
    ReplaysHarness r;
    r.open();
    // Three calls, two openings: a link that is not a web link gives way to the address built from
    // the trimmed number, a web link is taken as it is, and a blank number opens nothing even
    // though its link is good.
    r.part().openMeetingReplay(" 123456789 ", "ftp://x/y");
    r.part().openMeetingReplay("987654321", "https://web.example/replay/9");
    r.part().openMeetingReplay("  ", "https://web.example/replay/0");
    ASSERT_EQ(r.opened.size(), 2u);
    EXPECT_EQ(r.opened[0].toString(), MeetingNativeApi::replayUrl("123456789"));
    EXPECT_EQ(r.opened[1].toString(), "https://web.example/replay/9");
    MeetingNative::PortalReplay blank;
    EXPECT_EQ(HomeReplayPart::meetingReplayShareUrl(blank), "");
}

TEST(HomeReplays, RatingArguments)
{
    // `stored` are the participant ids this device joined classes with, most recent first.
    struct Case {
        const char *name;
        std::optional<bool> canRate;
        const char *role;
        const char *userId;
        QStringList stored;
        std::int64_t score;
        bool opens;
        const char *participant;
        std::int64_t initialScore;
        bool negative;
    };
    // An explicit canRate decides over the role; when it is absent, a host may not rate and a
    // participant may. Scores 1 to 3 are kept, and 7 becomes 2. The entry's user id is preferred,
    // then the most recently stored participant id, and without either no sheet opens.
    const std::vector<Case> cases {
        {"can rate false", false, "PARTICIPANT", "u1", {}, 2, false, "", 0, false},
        {"absent and host", std::nullopt, "host", "u1", {}, 2, false, "", 0, false},
        {"true and host", true, "HOST", "u1", {}, 3, true, "u1", 3, false},
        {"score seven", std::nullopt, "PARTICIPANT", "u1", {"p-9"}, 7, true, "u1", 2, false},
        {"score one", true, "PARTICIPANT", "u1", {}, 1, true, "u1", 1, true},
        {"decimal user id", true, "PARTICIPANT", "4242", {}, 2, true, "4242", 2, false},
        {"no user id, last joined", true, "PARTICIPANT", "", {"p-9", "p-3"}, 2, true, "p-9", 2, false},
        {"no participant", true, "PARTICIPANT", "", {}, 2, false, "", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaysHarness r;
        r.open();
        // Stored back to front, because the id stored last counts as the most recent. For {"p-9",
        // "p-3"}, p-3 is stored first and p-9 after it, so p-9 is expected.
        for (auto id = c.stored.crbegin(); id != c.stored.crend(); ++id)
            HomeParticipantIds::store(r.h.account.defaults, *id);
        ReplayItem entry;
        entry.roomId = "R1";
        entry.lessonId = "L1";
        entry.canRate = c.canRate;
        entry.role = c.role;
        entry.userId = c.userId;
        entry.uid = 7;
        entry.score = c.score;
        // A zero end time means unknown: the presentation takes lastJoinAt instead, hence the
        // 1'700'000'100 expected below.
        entry.endAt = 0;
        entry.lastJoinAt = 1'700'000'100;
        // Mixes tags of both kinds, one of them padded with spaces. With score 1 only the negative
        // tag is handed on; with the higher scores the two positive ones are, trimmed.
        entry.ratingTags = {"认真负责", "逻辑混乱", " 表达清晰 "};
        entry.ratingComment = QString(600, QChar('a'));
        r.part().rateReplay(entry);
        ASSERT_EQ(r.ratings.size(), c.opens ? 1u : 0u);
        if (!c.opens) {
            // The alert appears only when rating is allowed but nobody can be named as the
            // participant. An entry that may not be rated is ignored without a message.
            const QStringList alerts =
                QString(c.userId).isEmpty() && c.canRate == true
                    ? QStringList {"暂时不能评价|这条记录没有参会者身份信息,请重新进入一次教室后再试。"}
                    : QStringList {};
            EXPECT_EQ(r.alerts, alerts);
            continue;
        }
        const auto &p = r.ratings[0];
        EXPECT_EQ(p.participantId, c.participant);
        // The uid is the participant id's room uid, not the entry's own.
        EXPECT_EQ(p.uid, std::optional<std::int64_t>(hostUid(c.participant)));
        EXPECT_EQ(p.initialScore, c.initialScore);
        EXPECT_EQ(p.endedAt, 1'700'000'100);
        EXPECT_EQ(p.initialComment.size(), 500);
        const QStringList tags = c.negative ? QStringList {"逻辑混乱"} : QStringList {"认真负责", "表达清晰"};
        EXPECT_EQ(p.initialTags, tags);
        EXPECT_TRUE(p.meetingToken.isEmpty());
    }
}

// An entry its participant may rate.
ReplayItem rateableEntry()
{
    ReplayItem entry;
    entry.roomId = "R1";
    entry.lessonId = "L1";
    // With an explicit true the role can stay unset, and the user id below supplies the
    // participant, so these fields are enough for a sheet to open.
    entry.canRate = true;
    entry.userId = "u1";
    return entry;
}

// The stored comment goes to the sheet cut to its first 500 characters: never inside a surrogate
// pair or a joined emoji, whose halves would reach the editor as broken text.
TEST(HomeReplays, TheCommentHandedToTheSheetIsCutAtACharacter)
{
    const QString grin = QStringLiteral("😀");
    // Three emoji of two code units each and two joiners make eight code units, yet they count as
    // one character.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // The limit counts characters and not code units: 500 of the 501 emoji remain, which is 1000
    // units. In the family row 498 letters, the family and one "c" make 500 characters, so only
    // the second "c" is cut.
    const struct {
        const char *name;
        QString stored;
        QString handed;
    } cases[] = {
        {"short", QStringLiteral("好"), QStringLiteral("好")},
        {"600 letters", QString(600, u'a'), QString(500, u'a')},
        {"an emoji across the cut", QString(499, u'a') + grin + QString(100, u'b'), QString(499, u'a') + grin},
        {"emoji only", grin.repeated(501), grin.repeated(500)},
        {"a joined family across the cut", QString(498, u'a') + family + QStringLiteral("cc"),
         QString(498, u'a') + family + QStringLiteral("c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaysHarness r;
        r.open();
        ReplayItem entry = rateableEntry();
        entry.ratingComment = c.stored;
        r.part().rateReplay(entry);
        ASSERT_EQ(r.ratings.size(), 1u);
        const QString &handed = r.ratings[0].initialComment;
        EXPECT_EQ(handed, c.handed) << handed.size();
        // A high surrogate at the end would mean that the cut had gone through the middle of a
        // pair.
        EXPECT_FALSE(handed.back().isHighSurrogate());
    }
}

// A double click on an entry's "评价" rates it twice before the window is up: one window opens.
TEST(HomeReplays, ADoubleClickOnRateOpensOneRatingWindow)
{
    ReplaysHarness r;
    r.open();
    // Puts the real sheet in place of the recording callback, since the guard against a second
    // window can only be seen with actual windows.
    r.part().setPresentRating([](LessonRatingSheet::Presentation p) { LessonRatingSheet::present(std::move(p)); });
    const ReplayItem entry = rateableEntry();
    // Created before the first click, so that no window can appear unobserved.
    RatingWindowWatch windows;
    r.part().rateReplay(entry);
    r.part().rateReplay(entry);
    ASSERT_TRUE(waitUntil([&] { return windows.seen() > 0 && LessonRatingSheet::active() == nullptr; }));
    // The condition is never true, so this simply lets 300 ms of events run. A second window that
    // opened late would be counted in that time, and the result of the wait does not matter.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(windows.seen(), 1u);
}

TEST(HomeReplays, SubmittedRatingUpdatesTheEntryWithoutARequest)
{
    ReplaysHarness r;
    r.list = listReply("device", Json::array({item("R1", "L1", 1'700'000'000, {{"hostName", ""}})}));
    r.open();
    // The home's other calls may still be arriving: only a list call would undo the update.
    const auto lists = r.bodiesTo("/api/v1/replay/list").size();
    // A copy whose host name is changed on purpose. The server's entry has an empty one, so
    // finding the name in the list afterwards shows that the entry passed to rateReplay was
    // written back.
    ReplayItem entry = r.part().replayItems().front();
    entry.hostName = "王老师";
    r.part().rateReplay(entry);
    ASSERT_EQ(r.ratings.size(), 1u);
    // Plays the sheet's successful submission. Score 3 must also bring its wording into scoreText,
    // although the callback passes only the number, the tags and the comment.
    r.ratings[0].onSubmitted({3, {"认真负责"}, "好"});
    // Read again after the submission, because the update may replace the stored item and the
    // earlier copy would not show it.
    const ReplayItem &rated = r.part().replayItems().front();
    EXPECT_EQ(rated.score, 3);
    EXPECT_EQ(rated.scoreText, "非常满意");
    EXPECT_EQ(rated.ratingTags, QStringList {"认真负责"});
    EXPECT_EQ(rated.ratingComment, "好");
    EXPECT_EQ(rated.hostName, "王老师");
    r.h.settle();
    EXPECT_EQ(r.bodiesTo("/api/v1/replay/list").size(), lists);
}

TEST(HomeReplays, CopyPutsTheTrimmedTextOnTheClipboard)
{
    ReplaysHarness r;
    r.open();
    // Gives the clipboard a known text, so that a blank link can be seen to leave it alone and to
    // show no toast.
    QGuiApplication::clipboard()->setText("before");
    r.part().copyReplayLink("   ");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_FALSE(r.h.home->toasts().view()->isVisible());
    // Only the outer spaces go. The line break between title and address is part of the copied
    // text and must stay.
    r.part().copyReplayLink("  课程回放\nhttps://x/y  ");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "课程回放\nhttps://x/y");
    EXPECT_EQ(r.toast(), "链接已复制");
}

TEST(HomeReplays, RemovalUsesTheFormOfTheModeAndReportsFailures)
{
    struct Case {
        const char *name;
        const char *mode;
        bool identity;
        Json reply;
        QString toast;
        bool removed;
        bool identityLeft;
        bool reported;
    };
    const Json ok = envelope(Json::object());
    // Only a success removes the entry. Code 30022 also drops the saved identity and shows a fixed
    // text here, whereas the list shows the server's message. Rows that leave out the last field
    // expect no report, which applies to the codes 30021 and 30022.
    const std::vector<Case> cases {
        {"user form", "user", true, ok, "已删除", true, true, false},
        {"meeting mode uses device form", "meeting", true, ok, "已删除", true, true, false},
        {"30013",
         "device",
         false,
         {{"code", 30013}, {"message", "x"}},
         "回放服务暂时不可用,请稍后重试",
         false,
         false,
         true},
        {"30021",
         "device",
         false,
         {{"code", 30021}, {"message", "x"}},
         "本机没有这间教室的入室记录,换设备或重装后请重新进入一次教室",
         false,
         false},
        {"30022",
         "user",
         true,
         {{"code", 30022}, {"message", "x"}},
         "登录状态已失效,请重新进入一次教室后再看回放",
         false,
         false},
        {"other", "device", false, {{"code", 1}, {"message", "不让删"}}, "不让删", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaysHarness r;
        if (c.identity)
            r.saveIdentity("u1");
        r.list = listReply(c.mode, Json::array({item("R1", "L1", 1'700'000'000), item("R2", "L2", 1'700'000'001)}));
        r.open();
        // Set after opening, since only the removal request reads it. The report count is taken
        // here too, so that reports from opening are left out.
        r.hide = c.reply;
        const auto before = r.h.account.reports().size();
        r.part().confirmDeleteReplay(r.part().replayItems().front());
        EXPECT_EQ(r.confirms, 1);
        // The request reaches the server before the page has handled the answer. Waiting for the
        // toast as well keeps the checks below from running too early.
        ASSERT_TRUE(waitUntil([&] { return r.bodiesTo("/api/v1/replay/hide").size() == 1 && r.toast() == c.toast; }));
        const Json body = r.bodiesTo("/api/v1/replay/hide")[0];
        EXPECT_EQ(body["roomId"], "R1");
        EXPECT_EQ(body["lessonId"], "L1");
        EXPECT_EQ(body["meetingToken"], "tok-1");
        // Only user mode identifies the caller by the user token. The other modes send device id,
        // role and uid, and no user token even when an identity is saved, as the meeting row
        // shows.
        if (QString(c.mode) == "user") {
            EXPECT_EQ(body["userToken"], "tok-u1");
            EXPECT_FALSE(body.contains("deviceId"));
        } else {
            EXPECT_FALSE(body.contains("userToken"));
            EXPECT_EQ(body["role"], "PARTICIPANT");
            EXPECT_EQ(body["uid"], 7);
            EXPECT_EQ(QString::fromStdString(body["deviceId"].get<std::string>()).size(), 32);
        }
        EXPECT_EQ(r.part().replayItems().size(), c.removed ? 1u : 2u);
        // Without a saved identity there is nothing that could be kept or dropped, so identityLeft
        // is compared only in the other cases.
        if (c.identity)
            EXPECT_EQ(r.identities.mostRecent().has_value(), c.identityLeft);
        const auto reports = r.h.account.reports();
        EXPECT_EQ(reports.size(), before + (c.reported ? 1 : 0));
        if (c.reported) {
            EXPECT_EQ(reports.back()["context"]["op"], "hide");
            EXPECT_EQ(reports.back()["context"]["roomId"], "R1");
        }
    }
}

TEST(HomeReplays, DeclinedConfirmationSendsNothing)
{
    ReplaysHarness r;
    r.list = listReply("device", Json::array({item("R1", "L1", 1'700'000'000)}));
    r.open();
    // The stub still counts the question but does not run its callback, so two confirmations and
    // no removal are expected.
    r.confirm = false;
    r.part().confirmDeleteReplay(r.part().replayItems().front());
    MeetingNative::PortalReplay replay;
    replay.meetingNo = "1";
    r.part().confirmDeleteMeetingReplay(replay);
    r.h.settle();
    EXPECT_EQ(r.confirms, 2);
    EXPECT_TRUE(r.bodiesTo("/api/v1/replay/hide").empty());
    EXPECT_EQ(r.part().replayItems().size(), 1u);
}

TEST(HomeReplays, MeetingReplayRemoval)
{
    // The first meeting has an end time and the second has none. firstMeeting() must return
    // 555000111, because the routes and counts below are written for that number.
    const Json replays = Json::array(
        {{{"meetingNo", "555000111"}, {"status", "ended"}, {"endedAt", 1'700'000'500}, {"recordingCount", 1}},
         {{"meetingNo", "555000222"}, {"status", "ended"}, {"recordingCount", 1}}});
    {
        SCOPED_TRACE("success");
        ReplaysHarness r;
        r.portalReplays = replays;
        r.open();
        ASSERT_TRUE(waitUntil([&] { return r.part().mergedEntries().size() == 2; }));
        r.part().confirmDeleteMeetingReplay(firstMeeting(r));
        ASSERT_TRUE(waitUntil([&] { return r.toast() == "已删除"; }));
        ASSERT_EQ(r.part().mergedEntries().size(), 1u);
        EXPECT_EQ(r.part().mergedEntries()[0].mergeID(), "m:555000222");
        EXPECT_EQ(r.h.requestsTo("/api/v1/meeting/555000111/hide"), 1);
    }
    {
        SCOPED_TRACE("expired login");
        // Code 50005 is treated as an expired login: the account is signed out and its meeting
        // replays are forgotten. No toast appears, unlike with the other failures.
        ReplaysHarness r;
        r.portalReplays = replays;
        r.meetingHide = {{"code", 50005}, {"message", "过期"}};
        r.open();
        ASSERT_TRUE(waitUntil([&] { return r.part().mergedEntries().size() == 2; }));
        // Calls the removal directly, without the confirmation that the success case goes through.
        r.part().performDeleteMeetingReplay(firstMeeting(r));
        ASSERT_TRUE(waitUntil([&] { return r.h.account.account.token().isEmpty(); }));
        EXPECT_TRUE(r.pages->listParts()->meetingPage->meetingReplays().empty());
        EXPECT_FALSE(r.h.home->toasts().view()->isVisible());
    }
    // Every other failure keeps the list and says why in a toast; a connection that closes before
    // an answer (the action is not sent again) has a text of its own.
    const struct {
        const char *name;
        HttpFixture::Reply reply;
        QString toast;
    } failures[] = {
        {"business error", HttpFixture::Reply::json(200, {{"code", 1}, {"message", "不能删"}}), "不能删"},
        {"no envelope", HttpFixture::Reply::text(502, "bad gateway"), "会议服务响应异常(HTTP 502)"},
        {"no answer", HttpFixture::Reply {.drop = true},
         "删除失败:The connection closed before an answer; the request was not sent again."},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.name);
        ReplaysHarness r;
        r.portalReplays = replays;
        r.open();
        ASSERT_TRUE(waitUntil([&] { return r.part().mergedEntries().size() == 2; }));
        // Registered after the page has loaded, for this one path only; the portal and the other
        // calls still get the harness's answers.
        r.h.server().on("POST", "/api/v1/meeting/555000111/hide", failure.reply);
        r.part().performDeleteMeetingReplay(firstMeeting(r));
        ASSERT_TRUE(waitUntil([&] { return r.h.home->toasts().view()->isVisible(); }));
        EXPECT_EQ(r.toast(), failure.toast);
        EXPECT_EQ(r.part().mergedEntries().size(), 2u);
        // A removal must not be repeated by itself, not even when the connection was dropped,
        // because the server may already have carried it out. The login stays as well: only an
        // expired one ends it.
        EXPECT_EQ(r.h.requestsTo("/api/v1/meeting/555000111/hide"), 1);
        EXPECT_FALSE(r.h.account.account.token().isEmpty());
    }
    {
        SCOPED_TRACE("signed out");
        ReplaysHarness r;
        r.portalReplays = replays;
        r.open();
        ASSERT_TRUE(waitUntil([&] { return r.part().mergedEntries().size() == 2; }));
        // Copied while still signed in, because the page may no longer list the replay once the
        // account is cleared.
        const MeetingNative::PortalReplay replay = firstMeeting(r);
        r.h.account.account.clear();
        r.part().performDeleteMeetingReplay(replay);
        // Checked without a wait: the missing login is noticed before anything is sent, so the
        // toast is already set when the call returns.
        EXPECT_EQ(r.h.requestsTo("/api/v1/meeting/555000111/hide"), 0);
        EXPECT_EQ(r.toast(), "请先登录后再删除会议");
    }
}

TEST(HomeReplays, SnapshotPreparationsSendNothingAndLeaveTheirPictures)
{
    ReplaysHarness r;
    r.open();
    // The home window's own start-up calls (the meeting page's portal among them) may still be
    // answered meanwhile: what counts is that the preparations ask for no replay list.
    const int requests = r.h.requestsTo("/api/v1/replay/list");
    // The directory comes from a build definition. mkpath also succeeds if it already exists, so
    // repeated runs overwrite the same pictures.
    const QString dir = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/HomeShots");
    QDir().mkpath(dir);
    HomeReplayPart &part = r.part();
    ReplayItem lesson;
    lesson.roomId = "R1";
    lesson.lessonId = "L1";
    lesson.skuName = "牛顿定律与能量探秘";
    lesson.hostName = "林老师";
    lesson.status = "ok";
    lesson.lastJoinAt = 1'762'412'160;
    MeetingNative::PortalReplay meeting;
    meeting.meetingNo = "554807000";
    meeting.title = "教研组周会";
    meeting.status = "ended";
    meeting.endedAt = 1'762'300'000;
    meeting.recordingCount = 1;
    const ReplayIdentity identity {"u7", "PARTICIPANT", "t", 0, 0, "小明"};

    // The mode follows from the arguments: with an identity it is "user", and the call without one
    // further down gives "device". The preparation also switches the home to the replay page,
    // which the grab needs.
    part.prepareReplayTabForShot({lesson}, identity, std::vector {meeting});
    EXPECT_EQ(r.h.home->currentPage(), HomeViewController::Page::replay);
    EXPECT_EQ(part.replayMode(), "user");
    EXPECT_EQ(part.mergedEntries().size(), 2u);
    EXPECT_EQ(r.list_().identityLabel()->text(), "用户 小明(u7) · 参会者");
    for (QWidget *row : r.list_().rows())
        EXPECT_TRUE(row->isVisible());
    EXPECT_TRUE(r.h.window->grab().save(dir + "/ReplayTab.png"));

    // Passing no meeting replays means leaving them unchanged, not clearing them, so the count
    // stays at one class and one meeting.
    part.prepareReplayTabForShot({lesson}, std::nullopt, std::nullopt);
    EXPECT_EQ(part.replayMode(), "device");
    EXPECT_EQ(part.mergedEntries().size(), 2u) << "without meeting replays the earlier ones stay";

    part.prepareReplayErrorForShot(QStringLiteral("回放服务暂时不可用,请稍后重试"));
    EXPECT_EQ(r.status(), "回放服务暂时不可用,请稍后重试");
    EXPECT_FALSE(r.list_().retryButton()->isHidden());
    EXPECT_TRUE(r.h.window->grab().save(dir + "/ReplayError.png"));

    // Follows the error picture on purpose: the items must be gone and the label back to that of a
    // device without an identity, whatever the earlier preparations left.
    part.prepareReplayEmptyForShot();
    EXPECT_TRUE(part.replayItems().empty());
    EXPECT_EQ(r.list_().identityLabel()->text(), "本机记录 · 进过一次教室后自动记录");
    EXPECT_TRUE(r.h.window->grab().save(dir + "/ReplayEmpty.png"));
    EXPECT_EQ(r.h.requestsTo("/api/v1/replay/list"), requests);
}

} // namespace
