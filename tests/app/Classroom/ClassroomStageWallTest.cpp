// Who is on the classroom's member wall and how, the stage's placeholders, the remote microphone
// badge, the speaking pulse and the remote second camera, each from the class's state.
#include "app/Classroom/ViewController/ClassroomStageWall.h"

#include <gtest/gtest.h>

namespace W = ClassroomStageWall;
using Quorvane::Role;

namespace {

// Gives a class where the local person is uid 42 and, apart from the role, everything keeps the
// struct's defaults, so a case sets just the facts it depends on. Entries in speakingUids or
// lastSpokeAtMs count as the local person's when they carry 42; the tests use 7 and 8 for remote
// parties.
ClassroomStageFacts facts(Role role)
{
    ClassroomStageFacts f;
    f.role = role;
    f.uid = 42;
    return f;
}

} // namespace

TEST(ClassroomStageWallTest, NamesComeFromTheClassOrTheRolesWord)
{
    struct Case {
        Role role;
        const char *host;
        const char *participant;
        const char *self;
        const char *remote;
    };
    // In the second row a host without a host name shows as "小明": the participant's name is tried
    // before the role's word. With both names empty the word follows the side, so a host sees
    // "主持人" for itself and "参会者" for the other party, and a participant sees the reverse.
    const Case cases[] = {
        {Role::host, "王老师", "小明", "王老师", "小明"}, {Role::host, "", "小明", "小明", "小明"},
        {Role::host, "", "", "主持人", "参会者"},         {Role::participant, "王老师", "小明", "小明", "王老师"},
        {Role::participant, "", "", "参会者", "主持人"},
    };
    for (const Case &c : cases) {
        ClassroomStageFacts f = facts(c.role);
        f.hostName = QString::fromUtf8(c.host);
        f.participantName = QString::fromUtf8(c.participant);
        EXPECT_EQ(W::selfDisplayName(f), QString::fromUtf8(c.self));
        EXPECT_EQ(W::remoteDisplayName(f), QString::fromUtf8(c.remote));
    }
}

TEST(ClassroomStageWallTest, TheWallListsTheLocalPersonThenTheRemoteParties)
{
    ClassroomStageFacts alone = facts(Role::participant);
    alone.participantName = QStringLiteral("小明");
    alone.micOn = true;
    alone.cameraOn = true;
    alone.handRaised = true;
    alone.speakingUids = {42};
    alone.lastSpokeAtMs = {{42, 1000}};
    auto people = W::people(alone);
    ASSERT_EQ(people.size(), 1u);
    // The whole struct is compared, so a field left unset here, such as isHost, must also keep its
    // default in what people() returns. A new field that people() fills for the local person has
    // to be added here too.
    MeetingNativeWallPerson self;
    self.identity = QStringLiteral("42");
    self.name = QStringLiteral("小明");
    self.micMuted = false;
    self.handRaised = true;
    self.speaking = true;
    self.hasVideo = true;
    self.isLocal = true;
    self.lastSpokeAt = 1000;
    EXPECT_EQ(people[0], self);

    // names, hosts, hands and videos run parallel to remotes. Entry i describes the person at
    // list[i + 1], because the local person takes index 0.
    struct Case {
        const char *what;
        Role role;
        std::vector<std::uint64_t> remotes;
        std::map<std::uint64_t, Role> roles;
        std::vector<const char *> names;
        std::vector<bool> hosts;
        std::vector<bool> hands;
        std::vector<W::WallVideo> videos;
    };
    // The last row separates what follows the local role from what follows the remote one. Uid 8
    // has the host role, so isHost is true, yet it is named "参会者" and shows a raised hand, because
    // the name and the single remoteHandRaised flag go by the local user being a host. For a
    // participant the same flag marks nobody.
    const Case cases[] = {
        {"one host for a participant",
         Role::participant,
         {7},
         {{7, Role::host}},
         {"王老师"},
         {true},
         {false},
         {W::WallVideo::remote}},
        {"unknown role for a participant is the host",
         Role::participant,
         {7},
         {},
         {"王老师"},
         {true},
         {false},
         {W::WallVideo::remote}},
        {"unknown role for a host is a participant",
         Role::host,
         {7},
         {},
         {"小明"},
         {false},
         {true},
         {W::WallVideo::remote}},
        {"two parties take the generic name; only the first gets the camera",
         Role::host,
         {7, 8},
         {{7, Role::participant}, {8, Role::host}},
         {"参会者", "参会者"},
         {false, true},
         {true, true},
         {W::WallVideo::remote, W::WallVideo::none}},
    };
    for (const Case &c : cases) {
        ClassroomStageFacts f = facts(c.role);
        f.hostName = QStringLiteral("王老师");
        f.participantName = QStringLiteral("小明");
        f.remoteUids = c.remotes;
        f.remoteRoles = c.roles;
        // The microphone, speaking and last-spoke facts name uid 7 alone, so uid 8 in the last row
        // shows the result of a missing entry: micMuted stays unknown rather than false, speaking
        // is false and lastSpokeAt is 0.
        f.remoteMicMuted = {{7, true}};
        f.remoteHandRaised = true;
        // With the remote camera off, hasVideo is false for the remote people, while videoFor
        // still assigns the remote view to the first of them. Which card owns the view does not
        // depend on there being a picture.
        f.remoteCameraOff = true;
        f.speakingUids = {7};
        f.lastSpokeAtMs = {{7, 500}};
        const auto list = W::people(f);
        // This has to stop the test on a mismatch, since the loop below reads list[i + 1] without
        // checking the range.
        ASSERT_EQ(list.size(), c.remotes.size() + 1) << c.what;
        EXPECT_EQ(W::videoFor(list[0], f), W::WallVideo::local) << c.what;
        for (std::size_t i = 0; i < c.remotes.size(); ++i) {
            const MeetingNativeWallPerson &p = list[i + 1];
            EXPECT_EQ(p.identity, QString::number(c.remotes[i])) << c.what;
            EXPECT_EQ(p.name, QString::fromUtf8(c.names[i])) << c.what;
            EXPECT_EQ(p.isHost, c.hosts[i]) << c.what;
            EXPECT_EQ(p.handRaised, c.hands[i]) << c.what;
            EXPECT_EQ(p.micMuted, c.remotes[i] == 7 ? std::optional<bool>(true) : std::nullopt) << c.what;
            EXPECT_EQ(p.speaking, c.remotes[i] == 7) << c.what;
            EXPECT_EQ(p.lastSpokeAt, c.remotes[i] == 7 ? 500 : 0) << c.what;
            EXPECT_FALSE(p.hasVideo) << c.what;
            EXPECT_FALSE(p.isLocal) << c.what;
            EXPECT_EQ(W::videoFor(p, f), c.videos[i]) << c.what;
        }
    }
}

TEST(ClassroomStageWallTest, PlaceholdersFollowTheShareStateTheRosterAndTheErrorText)
{
    // The eight bools on one line are inputs, in the order the loop copies them; label and remote
    // are the expected visibility of the stage text and of the remote placeholder. An empty hint
    // skips the text checks, and a null subHint means that no second line is expected.
    struct Case {
        const char *what;
        Role role;
        bool sharing, hostShown, hostMoved, fullscreen, collapsed, hasRemote, joinedOnce, error;
        bool label;
        bool remote;
        const char *hint;
        const char *subHint;
    };
    // The error text needs a stage that is in view: full screen, the host's videos moved to the
    // share window and a displayed participant's share each suppress it. In the moved case the
    // remote placeholder then shows although an error is set, while on the participant's card the
    // error replaces it.
    const Case cases[] = {
        {"wall, no remote", Role::participant, false, false, false, false, false, false, false, false, false, false, "",
         nullptr},
        {"error on the wall", Role::participant, false, false, false, false, false, false, false, true, true, false, "",
         nullptr},
        {"card without a remote that never came", Role::participant, true, false, false, false, false, false, false,
         false, false, true, "未进入教室", nullptr},
        {"card after the remote left", Role::participant, true, false, false, false, false, false, true, false, false,
         true, "已退出教室", "等待对方重新加入…"},
        {"card with the remote here", Role::participant, true, false, false, false, false, true, true, false, false,
         false, "已退出教室", "等待对方重新加入…"},
        {"capsule wants no placeholder", Role::participant, true, false, false, false, true, false, false, false, false,
         false, "未进入教室", nullptr},
        {"error wins over the card's placeholder", Role::participant, true, false, false, false, false, false, false,
         true, true, false, "", nullptr},
        {"full screen hides both", Role::participant, true, false, false, true, false, false, false, true, false, false,
         "", nullptr},
        {"host's views in the share window", Role::host, true, false, true, false, false, false, false, true, false,
         true, "未进入教室", nullptr},
        {"host shows the participant's share", Role::host, false, true, false, false, false, false, false, true, false,
         false, "", nullptr},
    };
    for (const Case &c : cases) {
        ClassroomStageFacts f = facts(c.role);
        f.screenSharing = c.sharing;
        f.hostRemoteShareDisplayed = c.hostShown;
        f.hostVideosMovedToShareUi = c.hostMoved;
        f.shareFullscreen = c.fullscreen;
        f.participantVideosCollapsed = c.collapsed;
        if (c.hasRemote)
            f.remoteUids = {7};
        f.remoteJoinedOnce = c.joinedOnce;
        if (c.error)
            f.stageErrorText = QStringLiteral("进教室失败: 坏了(错误 -1)");
        const W::Placeholder p = W::placeholder(f);
        EXPECT_EQ(p.stageText.has_value(), c.label) << c.what;
        EXPECT_EQ(p.showRemote, c.remote) << c.what;
        // The texts are checked even where showRemote is false, as in the row with the remote
        // present, so placeholder() must fill them whether or not they are displayed. No names are
        // set, so the name is the other side's role word.
        if (*c.hint) {
            EXPECT_EQ(p.name, c.role == Role::host ? QStringLiteral("参会者") : QStringLiteral("主持人")) << c.what;
            EXPECT_EQ(p.hint, QString::fromUtf8(c.hint)) << c.what;
            EXPECT_EQ(p.subHint, c.subHint ? std::optional(QString::fromUtf8(c.subHint)) : std::nullopt) << c.what;
        }
    }
}

TEST(ClassroomStageWallTest, TheRemoteMicBadgeAndTheSpeakingPulse)
{
    struct Case {
        const char *what;
        bool sharing;
        bool hasRemote;
        std::optional<bool> muted;
        std::optional<bool> micOn;
    };
    // The badge value is the inverse of the muted flag, and no value means no badge. In the last
    // row the entry for uid 7 is still there after the party is gone, and it must not bring up a
    // badge by itself.
    const Case cases[] = {
        {"on the wall the wall shows it", false, true, false, std::nullopt},
        {"open microphone", true, true, false, true},
        {"muted microphone", true, true, true, false},
        {"unknown microphone", true, true, std::nullopt, std::nullopt},
        {"no remote party", true, false, false, std::nullopt},
    };
    for (const Case &c : cases) {
        ClassroomStageFacts f = facts(Role::participant);
        f.screenSharing = c.sharing;
        if (c.hasRemote)
            f.remoteUids = {7};
        if (c.muted)
            f.remoteMicMuted[7] = *c.muted;
        EXPECT_EQ(W::remoteMicOn(f), c.micOn) << c.what;
    }
    // The pulse needs both the open microphone and the local uid among the speakers. The three
    // checks break the first condition, meet both, then break the second with uid 7 speaking.
    ClassroomStageFacts f = facts(Role::host);
    f.speakingUids = {42};
    f.micOn = false;
    EXPECT_FALSE(W::localSpeaking(f)) << "a muted microphone never pulses";
    f.micOn = true;
    EXPECT_TRUE(W::localSpeaking(f));
    f.speakingUids = {7};
    EXPECT_FALSE(W::localSpeaking(f));
}

TEST(ClassroomStageWallTest, TheSecondCameraShowsOnlyWhenAllSixConditionsHold)
{
    // The baseline meets the five conditions held in the facts; the sixth is the second argument,
    // whether the remote camera view is shown. A fresh copy is taken for each row below, so a
    // failure points to one broken condition.
    const auto all = [] {
        ClassroomStageFacts f = facts(Role::participant);
        f.dualCameraAllowed = true;
        f.remoteSecondaryAvailable = true;
        f.remoteCameraOff = false;
        f.remoteUids = {7};
        f.hasLeft = false;
        return f;
    };
    EXPECT_TRUE(W::secondaryCameraShown(all(), true));
    EXPECT_FALSE(W::secondaryCameraShown(all(), false)) << "the remote camera view hidden";
    // The lambdas capture nothing, which lets them convert to the plain function pointer the
    // array's element type asks for.
    const std::pair<const char *, void (*)(ClassroomStageFacts &)> breaks[] = {
        {"the room's dual-camera feature off", [](ClassroomStageFacts &f) { f.dualCameraAllowed = false; }},
        {"no second camera", [](ClassroomStageFacts &f) { f.remoteSecondaryAvailable = false; }},
        {"the remote camera off", [](ClassroomStageFacts &f) { f.remoteCameraOff = true; }},
        {"no remote party", [](ClassroomStageFacts &f) { f.remoteUids.clear(); }},
        {"the local user left", [](ClassroomStageFacts &f) { f.hasLeft = true; }},
    };
    for (const auto &[what, apply] : breaks) {
        ClassroomStageFacts f = all();
        apply(f);
        EXPECT_FALSE(W::secondaryCameraShown(f, true)) << what;
    }
}
