/*
 * Sets up a room server and synthetic capture devices around each test and supplies the test's
 * participants. SetUp installs the devices, then builds the backend the test parameter names,
 * handing the same virtual clock to both. The hub backend forwards its calls to a Hub created
 * under a random name and reports a failed command as a test failure. The join helpers build a
 * client, fetch a token from the backend, connect and wait for the answer. The fixture owns the
 * clients until TearDown, so the references it hands out last for the whole test.
 */
#include "tests/livekit/RoomBackendFixture.h"

#include "livekit/hub/Hub.h"

#include <QUuid>

namespace livekit::test {
namespace {

void check(const qv::Result<void> &result)
{
    // The message is read only when the expectation fails, so a successful result is never asked
    // for its error.
    EXPECT_TRUE(result.ok()) << result.error().message.toStdString();
}

class HubBackend final : public RoomBackend {
public:
    explicit HubBackend(qv::Clock &clock)
        : hub_(Hub::create(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128), clock).value())
    {}

    QString url() const override { return hub_->url(); }
    QString token(const Grant &grant) override
    {
        return hub_->issueToken({grant.identity, grant.name, grant.metadata, grant.attributes, grant.permissions})
            .value();
    }
    void failNextJoin(ErrorCode code) override { hub_->failNextJoin(makeError(code, QStringLiteral("refused"))); }
    void holdJoins() override { hub_->holdJoins(); }
    void releaseJoins() override { hub_->releaseJoins(); }
    void interrupt(const QString &identity) override { check(hub_->interrupt(identity)); }
    void resume(const QString &identity) override { check(hub_->resume(identity)); }
    void disconnect(const QString &identity, ErrorCode reason) override { check(hub_->disconnect(identity, reason)); }
    void forceReconnect(const QString &identity) override { check(hub_->forceReconnect(identity)); }
    void deleteRoom() override { hub_->deleteRoom(); }
    void setActiveSpeakers(const std::vector<QString> &identities) override
    {
        check(hub_->setActiveSpeakers(identities));
    }
    void setConnectionQuality(const QString &identity, ConnectionQuality quality) override
    {
        check(hub_->setConnectionQuality(identity, quality));
    }
    void setPermissions(const QString &identity, const ParticipantPermissions &permissions) override
    {
        check(hub_->setPermissions(identity, permissions));
    }
    void unpublishTrack(const QString &identity, const QString &trackSid) override
    {
        check(hub_->unpublishTrack(identity, trackSid));
    }
    void sendServerData(const QByteArray &payload, const QString &topic, const std::vector<QString> &to) override
    {
        hub_->sendData(payload, topic, to);
    }

private:
    const std::shared_ptr<Hub> hub_;
};

} // namespace

std::unique_ptr<RoomBackend> makeHubBackend(qv::Clock &clock)
{
    return std::make_unique<HubBackend>(clock);
}

void RoomBackendFixture::SetUp()
{
    devices_ = std::make_shared<SyntheticCaptureDevices>(time_);
    setCaptureDevices(devices_);
    backend_ = GetParam().make(time_);
}

void RoomBackendFixture::TearDown()
{
    // Rooms go while the backend they are connected to still exists; the capture devices are taken
    // away last.
    clients_.clear();
    backend_.reset();
    setCaptureDevices(nullptr);
}

Client &RoomBackendFixture::unconnected(RoomOptions options)
{
    auto client = std::make_unique<Client>();
    // The room gets a plain pointer to the log. Client declares the log before the room, so the
    // log is destroyed after it.
    client->room = Room::create(std::move(options), client->log.get());
    // The vector holds pointers, so growing it does not move a client that a test already refers
    // to.
    clients_.push_back(std::move(client));
    return *clients_.back();
}

Client &RoomBackendFixture::join(const QString &identity, RoomOptions options, ConnectOptions connect)
{
    // The display name is the identity in upper case, "alice" becoming "ALICE", so tests can tell
    // the two apart.
    return joinWith({identity, identity.toUpper(), {}, {}, {}}, std::move(options), connect);
}

Client &RoomBackendFixture::joinWith(const Grant &grant, RoomOptions options, ConnectOptions connect)
{
    Client &client = unconnected(std::move(options));
    const QString token = backend_->token(grant);
    const auto joined =
        await<void>([&](Completion<void> done) { client.room->connect(backend_->url(), token, connect, done); });
    EXPECT_TRUE(joined.ok()) << grant.identity.toStdString() << ": " << joined.error().message.toStdString();
    return client;
}

std::vector<Client *> RoomBackendFixture::joinRooms(int count, const RoomOptions &options)
{
    // Four names, so `count` may be at most 4.
    static const QStringList names {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol"),
                                    QStringLiteral("dave")};
    std::vector<Client *> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(&join(names.at(i), options));
        // The newcomer is in the list by now: after the third join, all three clients are waited
        // on until they see 2 others.
        for (Client *earlier : clients)
            EXPECT_TRUE(waitForParticipants(*earlier, clients.size() - 1));
    }
    return clients;
}

bool RoomBackendFixture::waitForParticipants(const Client &client, std::size_t count) const
{
    return qv::test::waitUntil([&] { return client.room->remoteParticipants().size() == count; }, kPatience);
}

} // namespace livekit::test
