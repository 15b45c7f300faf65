/*
 * Checks what a meeting's roster makes of the engine's participant list: who counts as a person,
 * in which order people and cameras appear, which cameras are shown, and which name and role each
 * person gets. The ordering tests pass a made-up list to the engine's `onParticipants` callback
 * and read the roster straight afterwards. The tests of visible cameras need a joined room,
 * because the roster shows none outside one. The last role test also connects a second engine to
 * the hub, to see the metadata that other members receive.
 */
#include "app/Meeting/MeetingNativeRoomRoster.h"

#include "livekit/LocalVideoTrack.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace {

using Json = qv::json::Json;
using qv::test::waitUntil;

// A participant of the tests: identity, name, local, camera published on, camera-on time, user id,
// speaking, join time.
struct Person {
    QString identity;
    QString name;
    bool isLocal = false;
    // Camera state and user id travel in the participant's metadata, so a person can have the
    // camera on here without any track.
    bool camOn = false;
    std::int64_t camAt = 0;
    std::int64_t userId = 0;
    bool speaking = false;
    // Left empty, it sorts the person behind otherwise equal people whose join time is known.
    std::optional<std::int64_t> joinedAt;
};

// Builds the engine's view of a person. It sets no tracks, so a test that needs one adds it to the
// result.
MeetingNativeParticipant participant(const Person &p)
{
    MeetingNativeParticipant out;
    out.identity = p.identity;
    out.name = p.name;
    out.isLocal = p.isLocal;
    out.metadata = Json {{"camOn", p.camOn}, {"camAt", p.camAt}, {"userId", p.userId}};
    out.isSpeaking = p.speaking;
    out.joinedAtMs = p.joinedAt;
    return out;
}

// Keeps the given order, which matters because the roster falls back on the engine's order for
// ties.
std::vector<MeetingNativeParticipant> list(const std::vector<Person> &people)
{
    std::vector<MeetingNativeParticipant> out;
    for (const Person &p : people)
        out.push_back(participant(p));
    return out;
}

std::shared_ptr<livekit::VideoTrack> bufferTrack(const char *name, livekit::TrackSource source)
{
    return livekit::LocalVideoTrack::createBufferTrack(name, source, {640, 480}, 30);
}

QStringList identities(const std::vector<MeetingNativeParticipant> &people)
{
    QStringList out;
    for (const auto &p : people)
        out.push_back(p.identity);
    return out;
}

// Fills in only the host and the admins; a test that depends on another field of the policy sets
// it itself.
MeetingNative::RolePolicy policy(std::int64_t host, std::vector<std::int64_t> admins = {})
{
    MeetingNative::RolePolicy p;
    p.hostUserId = host;
    p.admins = std::move(admins);
    return p;
}

class MeetingNativeRoomRosterTest : public qv::test::MeetingNativeRoomHarness {
protected:
    // A model that is not connected, with the local user 7 and `people` as the engine's list.
    Model &modelWith(const std::vector<Person> &people, std::optional<MeetingNative::RolePolicy> rolePolicy = {},
                     const QString &role = QStringLiteral("participant"), std::int64_t userId = 7)
    {
        // Role, user id and policy have to be in the join data before the model is made. The list
        // follows through the engine's callback, just as a real one would arrive.
        auto join = joinData();
        join.role = role;
        join.userId = userId;
        join.rolePolicy = std::move(rolePolicy);
        Model &model = make(join);
        model.engine().onParticipants(list(people));
        return model;
    }
};

TEST_F(MeetingNativeRoomRosterTest, PeopleAndTheOnlineCountLeaveOutServiceParticipants)
{
    // The online count includes the local user even when the list lacks them: an empty list gives
    // 1, and one remote person alone gives 2. In the third case five entries lose "asr-1" and
    // "screen-2", and the three left already contain the local user, so the count is 3.
    const struct {
        std::vector<Person> people;
        QStringList humans;
        int online;
        bool self;
    } cases[] = {
        {{}, {}, 1, false},
        {{{"1", "我", true}, {"recorder-1", "rec"}}, {"1"}, 1, true},
        {{{"asr-1"}, {"2", "b"}, {"screen-2"}, {"1", "我", true}, {"3", "c"}}, {"2", "1", "3"}, 3, true},
        {{{"2", "b"}}, {"2"}, 2, false},
    };
    for (const auto &c : cases) {
        Model &model = modelWith(c.people);
        EXPECT_EQ(identities(model.roster().humanParticipants()), c.humans);
        EXPECT_EQ(model.roster().onlineCount(), c.online);
        EXPECT_EQ(model.roster().selfSnapshot().has_value(), c.self);
        EXPECT_TRUE(model.roster().cameraParticipants().empty());
    }
}

TEST_F(MeetingNativeRoomRosterTest, RosterOrder)
{
    // User 100 is host and 200 admin in each case; the other ids, the local 7 among them, rank as
    // plain participants.
    const auto host = policy(100, {200});
    // The sort keys apply in this order: camera on, role, local, speaking, join time, engine
    // order. Each case sets the lower keys against the higher one. In the second, join times 1, 3
    // and 9 alone would give p, a, h, but the roles turn that into h, a, p. In the third, "me"
    // joined last at 99 and still leads.
    const struct {
        const char *what;
        std::vector<Person> people;
        QStringList order;
    } cases[] = {
        {"camera on first, even before the host",
         {{"h", "host", false, false, 0, 100}, {"p", "p", false, true, 0, 300}},
         {"p", "h"}},
        {"host, admin, others among the same camera state",
         {{"p", "p", false, true, 0, 300, false, 1},
          {"a", "a", false, true, 0, 200, false, 3},
          {"h", "h", false, true, 0, 100, false, 9}},
         {"h", "a", "p"}},
        {"local before others, then speaking, then earlier join",
         {{"late", "l", false, false, 0, 301, false, 50},
          {"talk", "t", false, false, 0, 302, true, 90},
          {"early", "e", false, false, 0, 303, false, 10},
          {"me", "me", true, false, 0, 7, false, 99}},
         {"me", "talk", "early", "late"}},
        {"no join time sorts last, ties keep the engine's order",
         {{"x", "x"}, {"y", "y", false, false, 0, 0, false, 5}, {"z", "z"}},
         {"y", "x", "z"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &model = modelWith(c.people, host);
        EXPECT_EQ(identities(model.roster().roster()), c.order);
    }
}

TEST_F(MeetingNativeRoomRosterTest, CameraOrderPutsUnpublishedTimesLast)
{
    // Times 100, 200 and 300 give c, me, b. A time of 0 means none was published, so a and d
    // follow in list order instead of leading. "off" has no camera, and the recorder is dropped
    // although its time of 1 would put it first.
    Model &model = modelWith({{"a", "a", false, true, 0},
                              {"b", "b", false, true, 300},
                              {"off", "o"},
                              {"c", "c", false, true, 100},
                              {"d", "d", false, true, 0},
                              {"me", "me", true, true, 200},
                              {"recorder-1", "r", false, true, 1}});
    EXPECT_EQ(identities(model.roster().cameraParticipants()), (QStringList {"c", "me", "b", "a", "d"}));

    // The metadata of this person says the camera is off, so only the unmuted track can bring them
    // into the list.
    MeetingNativeParticipant track = participant({"t", "t"});
    track.cameraTrack = bufferTrack("camera", livekit::TrackSource::Camera);
    track.cameraMuted = false;
    model.engine().onParticipants({track});
    EXPECT_EQ(identities(model.roster().cameraParticipants()), QStringList {"t"}) << "an unmuted camera track";
}

TEST_F(MeetingNativeRoomRosterTest, VisibleCamerasInWallAndShareMode)
{
    Model &model = joinRoom(joinData());
    // The local camera has the earliest time, 1, so it would take the first place if it were not
    // left out of the visible ones.
    const std::vector<Person> six {{"r1", "1", false, true, 10}, {"r2", "2", false, true, 20},
                                   {"r3", "3", false, true, 30}, {"r4", "4", false, true, 40},
                                   {"r5", "5", false, true, 50}, {"r6", "6", false, true, 60},
                                   {"me", "me", true, true, 1}};
    // At most four cameras are visible, and one speaker at most moves to the front. With r5
    // speaking, r4 loses its place. With r6 and r2 speaking, r2 wins because its camera came on
    // earlier (20 against 60), whatever the order of the speaker list, and r6 stays hidden.
    const struct {
        const char *what;
        QStringList speakers;
        QStringList visible;
    } wall[] = {
        {"the first four remote cameras", {}, {"r1", "r2", "r3", "r4"}},
        {"the fifth speaking comes first", {"r5"}, {"r5", "r1", "r2", "r3"}},
        {"the first listed speaker among several", {"r6", "r2"}, {"r2", "r1", "r3", "r4"}},
        {"the local user never counts", {"me"}, {"r1", "r2", "r3", "r4"}},
    };
    // Lists are injected and read without running the event loop, so no real list comes between.
    for (const auto &c : wall) {
        SCOPED_TRACE(c.what);
        model.engine().onParticipants(list(six));
        model.engine().onSpeakers(c.speakers);
        EXPECT_EQ(model.roster().visibleVideoIdentities(), c.visible);
        // Compared as sets, because the stored identities only have to name the same cameras, in
        // whatever order.
        const QStringList stored = model.roster().lastVisibleVideoIdentities();
        EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()), QSet<QString>(c.visible.begin(), c.visible.end()));
    }

    // Index 1 is r2, who now shares a screen. The camera of the person sharing stays among the
    // visible ones.
    auto sharing = list(six);
    sharing[1].screenTrack = bufferTrack("screen", livekit::TrackSource::ScreenShareVideo);
    // In the wall this speaker would come first and push out r4, so the expected r1 to r4 shows
    // that sharing switches the promotion off.
    model.engine().onSpeakers({QStringLiteral("r5")});
    model.engine().onParticipants(sharing);
    EXPECT_EQ(model.activeScreenIdentity(), "r2");
    EXPECT_EQ(model.activeScreenName(), "2");
    EXPECT_EQ(model.roster().visibleVideoIdentities(), (QStringList {"r1", "r2", "r3", "r4"}))
        << "share mode ignores the speaker";

    model.finish(QStringLiteral("你已离开会议"));
    EXPECT_TRUE(model.roster().visibleVideoIdentities().isEmpty()) << "nothing once not joined";
}

TEST_F(MeetingNativeRoomRosterTest, AnUnchangedSetOfCamerasAsksForNoReport)
{
    Model &model = joinRoom(joinData());
    const auto two = list({{"r1", "1", false, true, 10}, {"r2", "2", false, true, 20}});
    model.engine().onParticipants(two);
    settle();
    // Taken after things have settled, so the report for the first list is already in the count
    // and any later one stands out.
    const std::size_t reports = seenOn(kVisibilityPath).size();
    changes_ = 0;
    // The speaker turns the order r1, r2 into r2, r1 while the set stays the same. Reports depend
    // on the set, rendering on the order.
    model.engine().onSpeakers({QStringLiteral("r2")});
    model.engine().onParticipants(two);
    settle();
    EXPECT_EQ(seenOn(kVisibilityPath).size(), reports) << "only the order changed";
    // One change comes from the speakers and one from the repeated list.
    EXPECT_EQ(changes_, 2) << "but the window re-renders";
    // Replacing r1 and r2 with r3 changes the set, so exactly one more report must arrive.
    model.engine().onParticipants(list({{"r3", "3", false, true, 30}}));
    ASSERT_TRUE(waitUntil([&] { return seenOn(kVisibilityPath).size() == reports + 1; }, kWait));
    EXPECT_EQ(seenOn(kVisibilityPath).back().body["watching"], (Json {"r3"}));
}

TEST_F(MeetingNativeRoomRosterTest, Labels)
{
    // For the local user the trimmed display name comes first, then the engine's name, then a
    // fixed word. For others the display name "x" plays no part: the engine's name is used with
    // its spaces kept, and without one the identity supplies a number. "abc" gives 0, and an empty
    // identity gives no number at all.
    const struct {
        QString displayName;
        Person person;
        QString label;
    } cases[] = {
        {"  我自己 ", {"1", "engine name", true}, "我自己"},
        {"   ", {"1", "engine name", true}, "engine name"},
        {"", {"1", "", true}, "我"},
        {"x", {"12345", ""}, "参会人 12345"},
        {"x", {"abc", ""}, "参会人 0"},
        {"x", {"", ""}, "参会人"},
        {"x", {"12345", " 张三 "}, " 张三 "},
    };
    for (const auto &c : cases) {
        auto join = joinData();
        // Built directly, since the display name is a constructor argument that differs in each
        // case.
        Model model(business_.services, {api_, *errors_.reporter, *defaults_}, join, QString(), c.displayName,
                    MeetingNativeVirtualBackground::off, false, false);
        EXPECT_EQ(model.roster().displayName(participant(c.person)), c.label) << c.label.toStdString();
    }
}

TEST_F(MeetingNativeRoomRosterTest, Roles)
{
    // A policy outranks the role from the join, even downwards: with host 100, user 7 who joined
    // as "host" becomes a participant. The join role decides only when there is no policy or the
    // local user id is 0, which cannot be looked up in one.
    const struct {
        const char *what;
        std::optional<MeetingNative::RolePolicy> policy;
        QString joinRole;
        std::int64_t userId;
        QString local;
        QString remote100, remote200, remote0;
    } cases[] = {
        {"no policy: join role, remote participants", std::nullopt, "host", 7, "host", "participant", "participant",
         "participant"},
        {"policy makes the local user host", policy(7), "participant", 7, "host", "participant", "participant",
         "participant"},
        {"policy admin", policy(100, {7, 200}), "participant", 7, "admin", "host", "admin", "participant"},
        {"user id 0: the join role decides", policy(100), "admin", 0, "admin", "host", "participant", "participant"},
        {"policy demotes the join's host", policy(100), "host", 7, "participant", "host", "participant", "participant"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &model = modelWith({}, c.policy, c.joinRole, c.userId);
        // This participant's metadata carries user id 0, so the expected host or admin can only
        // come from the user id in the join data.
        EXPECT_EQ(model.roster().roleOf(participant({"me", "", true})), c.local);
        EXPECT_EQ(model.roster().isManager(), c.local != "participant");
        EXPECT_EQ(model.roster().roleOf(participant({"a", "", false, false, 0, 100})), c.remote100);
        EXPECT_EQ(model.roster().roleOf(participant({"b", "", false, false, 0, 200})), c.remote200);
        // A remote person with user id 0 stays a participant under every policy here.
        EXPECT_EQ(model.roster().roleOf(participant({"c", "", false, false, 0, 0})), c.remote0);
    }
}

TEST_F(MeetingNativeRoomRosterTest, ApplyRoleTellsTheUserAndRepublishesTheMetadata)
{
    // A second member of the same hub. What it sees has gone through the room, so it proves that
    // the metadata was published and not just changed locally.
    MeetingNativeLiveKitEngine observer;
    std::vector<MeetingNativeParticipant> seenByObserver;
    observer.onParticipants = [&](const auto &people) { seenByObserver = people; };
    ASSERT_TRUE((qv::test::awaitCompletion<qv::Result<void>>(
                     [&](auto done) {
                         observer.connect(hub_->url(), hub_->issueToken({QStringLiteral("9010")}).value(), done);
                     },
                     kWait))
                    ->ok());
    auto join = joinData(QStringLiteral("3003"));
    join.role = QStringLiteral("participant");
    Model &model = joinRoom(join);
    // Waits until the observer's latest list shows identity 3003 with the given role; a missing
    // role reads as empty and does not match.
    const auto roleSeen = [&](const std::string &role) {
        return waitUntil(
            [&] {
                for (const auto &p : seenByObserver)
                    if (p.identity == "3003" && p.metadata.value("role", "") == role)
                        return true;
                return false;
            },
            kWait);
    };
    ASSERT_TRUE(roleSeen("participant"));

    // Only a change of role brings a notice: the third step repeats the second policy and expects
    // none. Waiting for each role before the next step also keeps the final "participant" from
    // being mistaken for the one published at the join.
    const struct {
        MeetingNative::RolePolicy policy;
        QStringList notices;
        std::string role;
    } steps[] = {
        {policy(7), {"你已成为会议主持人"}, "host"},
        {policy(100, {7}), {"你已被设为管理员"}, "admin"},
        {policy(100, {7}), {}, "admin"},
        {policy(100), {"你的主持人/管理员身份已变更"}, "participant"},
    };
    for (const auto &s : steps) {
        notices_.clear();
        auto p = s.policy;
        // The policy carries these two settings along with the roles, and the model has to take
        // them over as well.
        p.recording = false;
        p.allowMultiDevice = false;
        model.roster().applyRole(p);
        EXPECT_EQ(notices_, s.notices);
        EXPECT_TRUE(roleSeen(s.role)) << s.role;
        EXPECT_FALSE(model.recording());
        EXPECT_FALSE(model.allowMultiDevice());
    }
    const int before = changes_;
    model.roster().applyRole(std::nullopt);
    EXPECT_EQ(changes_, before) << "no policy, nothing";
    // The observer's callback writes to a local vector, so the test waits for the disconnect
    // before that vector goes away.
    qv::test::awaitCompletion<bool>([&](auto done) { observer.disconnect([done] { done(true); }); }, kWait);
}

} // namespace
