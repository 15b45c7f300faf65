#pragma once

#include "livekit/Room.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/livekit/EventLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace livekit::test {

// Who a test participant is, as its token says.
struct Grant {
    QString identity;
    QString name;
    QString metadata;
    Attributes attributes;
    ParticipantPermissions permissions;
};

// A room server as the conformance suite drives it: the URL rooms join, tokens, and what the
// server and the network can do to a participant. One implementation per backend.
class RoomBackend {
public:
    virtual ~RoomBackend() = default;

    virtual QString url() const = 0;
    virtual QString token(const Grant &grant) = 0;

    virtual void failNextJoin(ErrorCode code) = 0;
    virtual void holdJoins() = 0;
    virtual void releaseJoins() = 0;
    virtual void interrupt(const QString &identity) = 0;
    virtual void resume(const QString &identity) = 0;
    virtual void disconnect(const QString &identity, ErrorCode reason) = 0;
    // The server asks the participant for a full reconnect: a fresh join with the same token.
    virtual void forceReconnect(const QString &identity) = 0;
    virtual void deleteRoom() = 0;
    virtual void setActiveSpeakers(const std::vector<QString> &identities) = 0;
    virtual void setConnectionQuality(const QString &identity, ConnectionQuality quality) = 0;
    virtual void setPermissions(const QString &identity, const ParticipantPermissions &permissions) = 0;
    virtual void unpublishTrack(const QString &identity, const QString &trackSid) = 0;
    virtual void sendServerData(const QByteArray &payload, const QString &topic, const std::vector<QString> &to) = 0;
};

// One entry of the suite's parameter list.
struct BackendFactory {
    std::string name;
    std::function<std::unique_ptr<RoomBackend>(qv::Clock &clock)> make;
};

inline void PrintTo(const BackendFactory &factory, std::ostream *os)
{
    *os << factory.name;
}

std::unique_ptr<RoomBackend> makeHubBackend(qv::Clock &clock);
// The local room server (tools/roomserver), shared by the tests of one binary, a room per test.
std::unique_ptr<RoomBackend> makeNetworkBackend(qv::Clock &clock);
// The same with the publisher PeerConnection primary, as LiveKit has it for a participant that
// may not subscribe: the client offers first and its own data channels carry data both ways.
std::unique_ptr<RoomBackend> makePublisherPrimaryNetworkBackend(qv::Clock &clock);
// What the room server heard from the client of `identity` in a network backend's room, as its test
// API answers: the join URL's parameters but the token ("join"), and the addTrack requests in
// protobuf JSON ("addTrack"). Null when it cannot tell.
nlohmann::json clientRequests(RoomBackend &networkBackend, const QString &identity);

// A connected test participant: its room and what its delegate saw. The room goes first.
struct Client {
    std::unique_ptr<EventLog> log = std::make_unique<EventLog>();
    std::shared_ptr<Room> room;

    LocalParticipant &local() const { return *room->localParticipant(); }
};

// Waits for an asynchronous call of the library: `start` gets the completion to pass on.
template <class T> qv::Result<T> await(const std::function<void(Completion<T>)> &start)
{
    auto result = std::make_shared<std::optional<qv::Result<T>>>();
    start([result](qv::Result<T> r) { *result = std::move(r); });
    if (!qv::test::waitUntil([&] { return result->has_value(); }, kPatience))
        return makeError(ErrorCode::Unknown, QStringLiteral("no answer"));
    return **result;
}

// Connects rooms to one backend, with synthetic cameras and screens on virtual time.
class RoomBackendFixture : public ::testing::TestWithParam<BackendFactory> {
protected:
    void SetUp() override;
    void TearDown() override;

    // A room joined as `identity`; fails the test when it cannot join.
    Client &join(const QString &identity, RoomOptions options = {}, ConnectOptions connect = {});
    Client &joinWith(const Grant &grant, RoomOptions options = {}, ConnectOptions connect = {});
    // alice, bob, carol ... in that order; each has seen the ones before it.
    std::vector<Client *> joinRooms(int count, const RoomOptions &options = {});
    // A room with its log that has not connected.
    Client &unconnected(RoomOptions options = {});
    // Waits until `client` lists `count` remote participants.
    bool waitForParticipants(const Client &client, std::size_t count) const;

    qv::test::VirtualTime time_;
    std::shared_ptr<SyntheticCaptureDevices> devices_;
    std::unique_ptr<RoomBackend> backend_;
    std::vector<std::unique_ptr<Client>> clients_;
};

} // namespace livekit::test
