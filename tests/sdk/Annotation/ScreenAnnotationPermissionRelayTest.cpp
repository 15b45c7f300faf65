// Who may give a participant the right to draw, with the services on the dev server's media relay in
// process: only the canvas owner, whose client id the relay writes for the owner's seat alone.
#include "sdk/Annotation/ScreenAnnotationConfig.h"
#include "sdk/Annotation/ScreenAnnotationDelegate.h"
#include "sdk/Annotation/ScreenAnnotationService.h"
#include "sdk/Annotation/WsAnnotationTransport.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/MediaRelay.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using qv::devserver::RelaySeat;
using qv::test::waitUntil;

const QString kRoom = QStringLiteral("class-5");
const QString kOwner = QStringLiteral("mac-7");

// The room's seats by room token: the host's (uid 7) and two participants'.
const std::map<QString, RelaySeat> kSeats {
    {QStringLiteral("host"), {true, 7}},
    {QStringLiteral("viewer"), {false, 42}},
    {QStringLiteral("other"), {false, 43}},
};

struct Heard final : Quorvane::ScreenAnnotationDelegate {
    int connects = 0;
    int permissionEvents = 0;
    std::vector<bool> permissions;

    void onConnect(Quorvane::ScreenAnnotation &, const QString &) override { ++connects; }
    void onReceiveRemoteEvent(Quorvane::ScreenAnnotation &, const QString &op) override
    {
        permissionEvents += op == QLatin1String("cmd.permission");
    }
    void onEditPermissionChanged(Quorvane::ScreenAnnotation &, bool allowed) override
    {
        permissions.push_back(allowed);
    }
};

// A service joined to the relay as the seat of `token`, writing `clientId` on its events.
struct Client {
    ScreenAnnotationService service;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();

    Client(const QString &relay, const QString &token, const QString &clientId, bool annotator)
    {
        service.setDelegate(heard);
        Quorvane::ScreenAnnotationConfig config(kRoom, clientId, Quorvane::WsAnnotationTransport::create(relay));
        config.sessionId = QStringLiteral("share-1");
        config.roomToken = token;
        config.isAnnotator = annotator;
        config.ownerClientId = [] { return kOwner; };
        service.start(config);
    }
    ~Client() { service.stop(); }
};

TEST(ScreenAnnotationPermissionRelayTest, OnlyTheOwnersSeatGivesOrTakesTheRightToDraw)
{
    qv::devserver::MediaRelay relay(
        [](const QString &, const QString &token) -> std::optional<RelaySeat> {
            const auto seat = kSeats.find(token);
            return seat != kSeats.end() ? std::optional(seat->second) : std::nullopt;
        },
        qv::SystemClock::shared());
    ASSERT_TRUE(relay.listen(0)) << relay.errorString().toStdString();
    const QString url = QStringLiteral("ws://127.0.0.1:%1/").arg(relay.port());

    Client host(url, QStringLiteral("host"), kOwner, true);
    Client viewer(url, QStringLiteral("viewer"), QStringLiteral("mac-42"), false);
    // Another participant's client that writes someone else's client id on its events.
    Client madeUp(url, QStringLiteral("other"), QStringLiteral("host-c"), false);
    Client posing(url, QStringLiteral("other"), kOwner, false);
    for (Client *c : {&host, &viewer, &madeUp, &posing})
        ASSERT_TRUE(waitUntil([&] { return c->heard->connects == 1; }));

    struct Step {
        const char *name;
        Client *sender;
        bool allow;
        std::vector<bool> heard; // what the viewer was told so far
    };
    const Step steps[] = {
        {"a participant grants under a made-up owner", &madeUp, true, {}},
        {"a participant grants under the owner's id", &posing, true, {}},
        {"the owner grants", &host, true, {true}},
        {"a participant withdraws under the owner's id", &posing, false, {true}},
        {"the owner withdraws", &host, false, {true, false}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const int before = viewer.heard->permissionEvents;
        step.sender->service.setAllowRemoteEdit(step.allow);
        ASSERT_TRUE(waitUntil([&] { return viewer.heard->permissionEvents == before + 1; }));
        EXPECT_EQ(viewer.heard->permissions, step.heard);
        EXPECT_EQ(viewer.service.canEdit(), !step.heard.empty() && step.heard.back());
    }
}

} // namespace
