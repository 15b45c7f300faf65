// The conformance suite's network backend: the local room server, one room per test.
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <QDateTime>
#include <QUuid>

namespace livekit::test {
namespace {

using qv::test::RoomServerProcess;

// One server for the whole test binary: starting Node for every test would dominate the run.
RoomServerProcess &sharedServer()
{
    // Constructed on the first call and destroyed when the process exits, so the reference each
    // backend keeps stays valid for the backend's whole life.
    static RoomServerProcess server;
    return server;
}

// Turns an error code into the reason string put in the requests to the test endpoints. The names
// do not all follow the enumerators: NetworkLost becomes "SIGNAL_CLOSE". Codes not listed become
// "UNKNOWN_REASON".
const char *reasonName(ErrorCode code)
{
    switch (code) {
    case ErrorCode::DuplicateIdentity:
        return "DUPLICATE_IDENTITY";
    case ErrorCode::ParticipantRemoved:
        return "PARTICIPANT_REMOVED";
    case ErrorCode::RoomDeleted:
        return "ROOM_DELETED";
    case ErrorCode::ServerShutdown:
        return "SERVER_SHUTDOWN";
    case ErrorCode::JoinFailure:
        return "JOIN_FAILURE";
    case ErrorCode::NetworkLost:
        return "SIGNAL_CLOSE";
    case ErrorCode::ConnectionTimeout:
        return "CONNECTION_TIMEOUT";
    default:
        return "UNKNOWN_REASON";
    }
}

// These lower-case names go into tokens as they are; sourceNames() derives the upper-case form
// from them.
const char *sourceName(TrackSource source)
{
    switch (source) {
    case TrackSource::Camera:
        return "camera";
    case TrackSource::Microphone:
        return "microphone";
    case TrackSource::ScreenShareVideo:
        return "screen_share";
    case TrackSource::ScreenShareAudio:
        return "screen_share_audio";
    case TrackSource::Unknown:
        break;
    }
    return "unknown";
}

// A token's grant spells a source "screen_share", while the room service takes the enum name
// "SCREEN_SHARE", so the caller picks the form. No sources gives an empty array and not null.
nlohmann::json sourceNames(const ParticipantPermissions &permissions, bool upperCase)
{
    nlohmann::json names = nlohmann::json::array();
    for (const TrackSource source : permissions.canPublishSources)
        names.push_back(upperCase ? QString::fromLatin1(sourceName(source)).toUpper().toStdString()
                                  : sourceName(source));
    return names;
}

nlohmann::json stringMap(const Attributes &attributes)
{
    // Starts as an object so that no attributes gives {} and not null.
    nlohmann::json map = nlohmann::json::object();
    for (const auto &[key, value] : attributes)
        map[key.toStdString()] = value.toStdString();
    return map;
}

// Carries out each operation of the suite as an HTTP request about this backend's own room. The
// random room name keeps tests on the shared server apart, and the constructor sets the primary
// connection before a test can join.
class NetworkBackend final : public RoomBackend {
public:
    // `primary` is the PeerConnection the server makes primary for every join to the room.
    explicit NetworkBackend(const char *primary)
        : server_(sharedServer())
        , room_(QStringLiteral("room-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        EXPECT_TRUE(server_.running()) << server_.output().toStdString();
        test("primaryConnection", {{"primary", primary}});
    }

    QString url() const override { return server_.url(); }
    QString token(const Grant &grant) override
    {
        // Token times are in whole seconds since the epoch. The token is valid from now and for
        // 3600 seconds, one hour.
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        const ParticipantPermissions &p = grant.permissions;
        // The permission to change one's own metadata is called "canUpdateOwnMetadata" here but
        // "canUpdateMetadata" in setPermissions(); both come from the same field.
        const nlohmann::json video = {{"room", room_.toStdString()},
                                      {"roomJoin", true},
                                      {"canSubscribe", p.canSubscribe},
                                      {"canPublish", p.canPublish},
                                      {"canPublishData", p.canPublishData},
                                      {"canUpdateOwnMetadata", p.canUpdateMetadata},
                                      {"canPublishSources", sourceNames(p, false)},
                                      {"hidden", p.hidden}};
        const nlohmann::json claims = {{"iss", RoomServerProcess::kApiKey},
                                       {"sub", grant.identity.toStdString()},
                                       {"name", grant.name.toStdString()},
                                       {"metadata", grant.metadata.toStdString()},
                                       {"attributes", stringMap(grant.attributes)},
                                       {"nbf", now},
                                       {"exp", now + 3600},
                                       {"video", video}};
        // The secret belongs to the key named in "iss", by which the server finds what to check
        // the signature with.
        return RoomServerProcess::signToken(claims, RoomServerProcess::kApiSecret);
    }

    void failNextJoin(ErrorCode code) override { test("failNextJoin", {{"reason", reasonName(code)}}); }
    void holdJoins() override { test("holdJoins", {}); }
    void releaseJoins() override { test("releaseJoins", {}); }
    void interrupt(const QString &identity) override { test("interrupt", about(identity)); }
    void resume(const QString &identity) override { test("resume", about(identity)); }
    void disconnect(const QString &identity, ErrorCode reason) override
    {
        // A removal takes the same service call a business server would make. The other reasons
        // have to be named explicitly, so they go to the test endpoint.
        if (reason == ErrorCode::ParticipantRemoved)
            service("RemoveParticipant", about(identity));
        else
            test("disconnect", {{"identity", identity.toStdString()}, {"reason", reasonName(reason)}});
    }
    void forceReconnect(const QString &identity) override { test("forceReconnect", about(identity)); }
    void deleteRoom() override { service("DeleteRoom", {}); }
    void setActiveSpeakers(const std::vector<QString> &identities) override
    {
        // Built as an array so that no speakers is sent as an empty list, not as null.
        nlohmann::json list = nlohmann::json::array();
        for (const QString &identity : identities)
            list.push_back(identity.toStdString());
        test("activeSpeakers", {{"identities", list}});
    }
    void setConnectionQuality(const QString &identity, ConnectionQuality quality) override
    {
        // Indexed by the enumerator's number, so the order must follow ConnectionQuality and its
        // values must stay within 0 to 4. The first two values both become "LOST".
        static const char *names[] = {"LOST", "LOST", "POOR", "GOOD", "EXCELLENT"};
        test("connectionQuality",
             {{"identity", identity.toStdString()}, {"quality", names[static_cast<int>(quality)]}});
    }
    void setPermissions(const QString &identity, const ParticipantPermissions &p) override
    {
        const nlohmann::json permission = {{"canSubscribe", p.canSubscribe},
                                           {"canPublish", p.canPublish},
                                           {"canPublishData", p.canPublishData},
                                           {"canUpdateMetadata", p.canUpdateMetadata},
                                           {"canPublishSources", sourceNames(p, true)},
                                           {"hidden", p.hidden}};
        service("UpdateParticipant", {{"identity", identity.toStdString()}, {"permission", permission}});
    }
    void unpublishTrack(const QString &identity, const QString &trackSid) override
    {
        test("unpublishTrack", {{"identity", identity.toStdString()}, {"trackSid", trackSid.toStdString()}});
    }
    void sendServerData(const QByteArray &payload, const QString &topic, const std::vector<QString> &to) override
    {
        nlohmann::json identities = nlohmann::json::array();
        for (const QString &identity : to)
            identities.push_back(identity.toStdString());
        // JSON strings cannot hold arbitrary bytes, so the payload goes as base64: the bytes 00 01
        // ff become "AAH/".
        service("SendData", {{"data", payload.toBase64().toStdString()},
                             {"kind", "RELIABLE"},
                             {"topic", topic.toStdString()},
                             {"destinationIdentities", identities}});
    }

    nlohmann::json clientRequests(const QString &identity)
    {
        // Does not go through post(), which keeps only the status, because the reply itself is
        // wanted; so the room is added here.
        nlohmann::json body = about(identity);
        body["room"] = room_.toStdString();
        return server_.call(QStringLiteral("/__test/clientRequests"), body);
    }

private:
    static nlohmann::json about(const QString &identity) { return {{"identity", identity.toStdString()}}; }
    void test(const char *call, nlohmann::json body) { post(QStringLiteral("/__test/") + call, std::move(body)); }
    void service(const char *method, nlohmann::json body)
    {
        post(QStringLiteral("/twirp/livekit.RoomService/") + method, std::move(body));
    }
    void post(const QString &path, nlohmann::json body)
    {
        // Calls without arguments pass {}, which makes a null value; it becomes an object that can
        // take the room.
        if (body.is_null())
            body = nlohmann::json::object();
        body["room"] = room_.toStdString();
        // A refused request is recorded as a failure with its path, but the test goes on.
        EXPECT_EQ(server_.post(path, body), 200) << path.toStdString();
    }

    RoomServerProcess &server_;
    const QString room_;
};

} // namespace

// The clock is not used: the server is a separate process that keeps its own time.
std::unique_ptr<RoomBackend> makeNetworkBackend(qv::Clock &)
{
    return std::make_unique<NetworkBackend>("subscriber");
}

std::unique_ptr<RoomBackend> makePublisherPrimaryNetworkBackend(qv::Clock &)
{
    return std::make_unique<NetworkBackend>("publisher");
}

// Gives tests a way to the recorded requests although NetworkBackend is private to its source
// file. With another kind of backend the result is null.
nlohmann::json clientRequests(RoomBackend &networkBackend, const QString &identity)
{
    auto *network = dynamic_cast<NetworkBackend *>(&networkBackend);
    return network ? network->clientRequests(identity) : nlohmann::json();
}

} // namespace livekit::test
