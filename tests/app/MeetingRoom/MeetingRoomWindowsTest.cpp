// The meeting room windows' opener: it joins with the stored account, opens one window per number
// with the stored microphone, camera and background choices, forgets a window when it closes, and
// warns for an answer without LiveKit credentials or a failure.
#include "app/MeetingRoom/MeetingRoomWindows.h"

#include "tests/app/MeetingRoom/MeetingRoomHarness.h"

namespace qv::test {
namespace {

// Builds the opener over the harness's services, with the account and the warnings kept in the
// fixture. A test scripts the join answer, creates the opener once through windows(), and then
// observes it through its windows, the warnings and the join requests seen.
class MeetingRoomWindowsTest : public MeetingRoomHarness {
protected:
    // The number in the path has to equal the harness's kMeetingNo, or the scripted join answers
    // would not match.
    static inline const QString kJoinPath = QStringLiteral("/api/v1/meeting/123456789/join");

    // The opener and its windows use the harness's API, reporter and defaults, so they are closed
    // and destroyed before the harness takes those down.
    void TearDown() override
    {
        if (windows_) {
            if (auto *open = windows_->window(kMeetingNo))
                open->window().close();
            // The predicate never holds; this simply gives the closed window 50 ms before its
            // opener is destroyed.
            waitUntil([] { return false; }, std::chrono::milliseconds(50));
            windows_.reset();
        }
        MeetingRoomHarness::TearDown();
    }
    // Each call replaces the previous opener, so a test calls this once and keeps the reference.
    // The account is supplied by a callback that reads `account_` when asked, so a test can change
    // it after the opener exists.
    MeetingRoomWindows &windows()
    {
        windows_ = std::make_unique<MeetingRoomWindows>(MeetingRoomWindows::Environment {
            business_.services,
            {api_, *errors_.reporter, *defaults_},
            [this] { return account_; },
            [this](const QString &text) { warnings_ << text; },
        });
        return *windows_;
    }
    // The join answer: a host with LiveKit credentials on the hub, or without any.
    void answerJoins(bool withLiveKit)
    {
        // Only the join path is answered here; for other paths the script declines.
        script([this, withLiveKit](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path != kJoinPath)
                return std::nullopt;
            // The participant's name differs from the "我" that the tests pass to open(), which
            // shows which of the two the room uses.
            Json data = {{"token", "join-token"},
                         {"meeting", {{"meetingNo", kMeetingNo.toStdString()}, {"title", "周会"}}},
                         {"participant", {{"uid", 100}, {"userId", 7}, {"name", "主持人"}, {"role", "host"}}}};
            // Without LiveKit the key is left out altogether; it is not sent as null.
            if (withLiveKit)
                data["livekit"] = {{"url", hub_->url().toStdString()},
                                   {"room", "room"},
                                   {"token", hub_->issueToken({"100", "主持人"}).value().toStdString()}};
            return HttpFixture::Reply::json(200, envelope(data));
        });
    }
    // Counts the join requests sent so far, which tells a window shown again from one joined anew.
    std::size_t joins() const { return seenOn(kJoinPath).size(); }

    QString account_ = QStringLiteral("account-token");
    QStringList warnings_;
    std::unique_ptr<MeetingRoomWindows> windows_;
};

TEST_F(MeetingRoomWindowsTest, OneWindowPerNumberWithTheStoredChoicesForgottenOnClose)
{
    answerJoins(true);
    // Only the microphone choice is stored; the camera key is left unset to show its default.
    defaults_->setBoolean(MeetingRoomWindows::micOnKey, true);
    // The spaces and the capital letter are deliberate: the value still has to be read as
    // blurLight.
    defaults_->setString(MeetingRoomWindows::legacyVirtualBackgroundKey, QStringLiteral(" Blur "));
    MeetingRoomWindows &opener = windows();
    opener.open(kMeetingNo, QStringLiteral("我"));
    ASSERT_TRUE(waitUntil([&] { return opener.window(kMeetingNo) != nullptr; }, kWait));
    MeetingNativeRoomWindowController &window = *opener.window(kMeetingNo);
    EXPECT_TRUE(window.window().isVisible());
    const Model &model = window.roomViewController().model();
    EXPECT_EQ(seenOn(kJoinPath).front().authorization, QStringLiteral("Bearer account-token"));
    EXPECT_EQ(model.authToken(), QStringLiteral("account-token"));
    EXPECT_EQ(model.displayName(), QStringLiteral("主持人")) << "the answer's name";
    EXPECT_TRUE(model.micOnAtJoin());
    EXPECT_FALSE(model.camOnAtJoin()) << "absent is off";
    EXPECT_EQ(model.virtualBackground(), MeetingNativeVirtualBackground::blurLight)
        << "the older key, read tolerantly, when the dotted one is absent";

    // A second open for a number with an open window must neither join again nor replace the
    // window, hence the same address and still one join.
    opener.open(kMeetingNo, QStringLiteral("我"));
    settle();
    EXPECT_EQ(opener.window(kMeetingNo), &window) << "the open window is shown again";
    EXPECT_EQ(joins(), 1u);

    // The reference `window` is not used after this point, because the opener gives the window up.
    window.window().close();
    EXPECT_TRUE(waitUntil([&] { return opener.window(kMeetingNo) == nullptr; })) << "forgotten on close";
    opener.open(kMeetingNo, QStringLiteral("我"));
    EXPECT_TRUE(waitUntil([&] { return opener.window(kMeetingNo) != nullptr; }, kWait)) << "a new one after";
    EXPECT_EQ(joins(), 2u);
    EXPECT_TRUE(warnings_.isEmpty());
}

TEST_F(MeetingRoomWindowsTest, AnAnswerWithoutCredentialsOrAFailureWarnsAndOpensNothing)
{
    // The request itself succeeds here; only the credentials are missing.
    answerJoins(false);
    MeetingRoomWindows &opener = windows();
    opener.open(kMeetingNo, QStringLiteral("我"));
    // Warnings pile up over the test, so the sizes 1, 2 and 3 tell its three failures apart.
    ASSERT_TRUE(waitUntil([&] { return warnings_.size() == 1; }, kWait));
    EXPECT_EQ(warnings_.front(), MeetingRoomWindows::noLiveKitText);
    EXPECT_EQ(opener.window(kMeetingNo), nullptr);

    // This failure arrives with HTTP status 200 and is told only by the code in the body; its
    // message is passed on to the user unchanged.
    script([](const QString &path) -> std::optional<HttpFixture::Reply> {
        if (path != kJoinPath)
            return std::nullopt;
        return HttpFixture::Reply::json(200, {{"code", 40004}, {"message", "会议不存在"}, {"data", nullptr}});
    });
    opener.open(kMeetingNo, QStringLiteral("我"));
    ASSERT_TRUE(waitUntil([&] { return warnings_.size() == 2; }, kWait));
    EXPECT_EQ(warnings_.back(), QStringLiteral("会议不存在"));

    // The script above still answers 40004, so the different text shows that the missing account
    // decided the outcome, not the server's reply.
    account_.clear();
    opener.open(kMeetingNo, QStringLiteral("我"));
    ASSERT_TRUE(waitUntil([&] { return warnings_.size() == 3; }, kWait));
    EXPECT_EQ(warnings_.back(), QStringLiteral("请先登录后再加入会议")) << "no stored account";
    EXPECT_EQ(opener.window(kMeetingNo), nullptr);
}

} // namespace
} // namespace qv::test
