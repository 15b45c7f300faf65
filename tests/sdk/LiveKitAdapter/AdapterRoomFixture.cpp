/*
 * Prepares real connections for adapter tests: a running room server, a room name of its own for
 * each test, and capture devices that need no hardware. Tests then obtain adapters, browser pages
 * or C++ peers whose tokens all name that room, and wait on a recording delegate for what the
 * adapter reports. Audio manager and capture devices are shared by the whole process, so SetUp()
 * replaces them and TearDown() puts them back after the peers have gone.
 */
#include "tests/sdk/LiveKitAdapter/AdapterRoomFixture.h"

#include "livekit/AudioManager.h"
#include "livekit/Room.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/RoomCredentials.h"

namespace qv::test {

const QString AdapterRoomFixture::kHost = QStringLiteral("host-1001");
const QString AdapterRoomFixture::kStudent = QStringLiteral("participant-1002");
RoomServerProcess *AdapterRoomFixture::server_ = nullptr;

void AdapterRoomFixture::SetUpTestSuite()
{
    // Owned by the suite: created before its first test and deleted after its last, so tests must
    // not keep references to it.
    server_ = new RoomServerProcess();
}

void AdapterRoomFixture::TearDownTestSuite()
{
    delete server_;
    server_ = nullptr;
}

void AdapterRoomFixture::SetUp()
{
    ASSERT_TRUE(server_->running()) << server_->output().toStdString();
    ASSERT_TRUE(sound_.running()) << sound_.log().toStdString();
    // The counter lasts as long as the process, so no two tests share a room even though the
    // server keeps running between them.
    static int next = 0;
    room_ = QStringLiteral("class-%1-%2").arg(QLatin1String(devserver::demo::kClassNo)).arg(++next);
    auto &audio = livekit::AudioManager::shared();
    audio.setDeviceSource(nullptr);
    audio.prepare();
    // Kept as a member as well as installed globally, so a test can change the camera list that
    // the adapter will see.
    devices_ = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
    livekit::setCaptureDevices(devices_);
}

void AdapterRoomFixture::TearDown()
{
    for (const auto &peer : peers_)
        peer->disconnect();
    peers_.clear();
    // Runs what is still queued for the main thread while the test's capture devices are
    // installed. Clearing them first would let late work meet a different device source.
    drainMainThread();
    livekit::setCaptureDevices(nullptr);
    livekit::AudioManager::shared().setDeviceSource(nullptr);
}

Quorvane::QuorvaneLiveKitInfo AdapterRoomFixture::credentials(const QString &identity) const
{
    // The tokens are signed with the keys of the test server, otherwise it would refuse them.
    const auto keys = RoomServerProcess::testKeys();
    devserver::LiveKitSettings settings;
    settings.url = server_->url();
    settings.apiKey = keys.apiKey;
    settings.apiSecret = keys.apiSecret;
    const devserver::RoomCredentials minted(settings, qv::SystemClock::shared());
    const auto accounts = devserver::demo::accounts();
    // Only the host gets the first account. Any other identity, "participant-1003" for example,
    // keeps its own identity but carries the second account's display name and id.
    const auto &account = identity == kHost ? accounts[0] : accounts[1];
    const auto answer = minted.joinCredentials({room_, identity, account.displayName, account.id});
    return {QString::fromStdString(answer.value("url", "")), QString::fromStdString(answer.value("room", "")),
            QString::fromStdString(answer.value("token", ""))};
}

std::unique_ptr<QuorvaneLiveKitAdapter> AdapterRoomFixture::adapter(const QString &identity, RecordingDelegate &log,
                                                                    qv::Clock &clock)
{
    auto made = std::make_unique<QuorvaneLiveKitAdapter>(Quorvane::Config {}, credentials(identity), clock);
    // The adapter receives a bare pointer, so the log has to outlive it: declare the log before
    // the adapter in a test.
    made->setDelegate(&log);
    return made;
}

Quorvane::JoinOptions AdapterRoomFixture::options(std::uint64_t uid, Quorvane::Role role) const
{
    Quorvane::JoinOptions join(room_, uid);
    join.role = role;
    return join;
}

bool AdapterRoomFixture::join(QuorvaneLiveKitAdapter &adapter, RecordingDelegate &log, std::uint64_t uid,
                              Quorvane::Role role)
{
    adapter.joinRoom(options(uid, role));
    return waitUntil([&] { return joined(log); }, kWait);
}

std::unique_ptr<JsPeer> AdapterRoomFixture::page(const QString &identity)
{
    auto peer = std::make_unique<JsPeer>();
    // A failure is recorded without ending the test, so the caller has to check for null before
    // using the page.
    if (!peer->start() || !peer->joinAndWait(server_->url(), server_->joinToken(room_, identity))) {
        ADD_FAILURE() << peer->diagnostics().toStdString();
        return nullptr;
    }
    return peer;
}

std::shared_ptr<livekit::Room> AdapterRoomFixture::cppPeer(const QString &identity, const QString &name)
{
    auto room = livekit::Room::create();
    // The expiry is in seconds: the clock's milliseconds divided by 1000, plus one hour. A start
    // of 0 makes the token valid at once, and the issuer names the key whose secret signs it.
    const nlohmann::json claims = {{"sub", identity.toStdString()},
                                   {"name", name.toStdString()},
                                   {"iss", RoomServerProcess::kApiKey},
                                   {"nbf", 0},
                                   {"exp", qv::SystemClock::shared().nowMs() / 1000 + 3600},
                                   {"video", {{"room", room_.toStdString()}, {"roomJoin", true}}}};
    const QString token = RoomServerProcess::signToken(claims, RoomServerProcess::kApiSecret);
    const auto done = awaitCompletion<qv::Result<void>>(
        [&](auto d) { room->connect(server_->url(), token, std::nullopt, d); }, kWait);
    // An empty result means the wait ran out, and a result that is not ok means the connection was
    // refused or failed.
    if (!done || !done->ok()) {
        ADD_FAILURE() << identity.toStdString() << " could not join";
        return nullptr;
    }
    // The fixture keeps its own reference so that TearDown() disconnects the peer even if the test
    // has dropped it.
    peers_.push_back(room);
    return room;
}

int AdapterRoomFixture::post(const QString &path, nlohmann::json body) const
{
    // Overwrites any room the caller put into the body, so a request cannot touch another test's
    // room.
    body["room"] = room_.toStdString();
    return server_->post(path, body);
}

nlohmann::json AdapterRoomFixture::call(const QString &path, nlohmann::json body) const
{
    body["room"] = room_.toStdString();
    return server_->call(path, body);
}

bool AdapterRoomFixture::joined(const RecordingDelegate &log)
{
    // Exactly one join report is required, so a second one makes this false again, and a quality
    // report must have arrived too.
    return lines(log, {"joined"}).size() == 1 && lines(log, {"quality"}).size() >= 1;
}

bool AdapterRoomFixture::waitForLine(const RecordingDelegate &log, const QString &line, std::size_t from)
{
    // The whole line has to match. Passing the number of events seen so far as from keeps an
    // earlier identical line from satisfying the wait.
    return waitUntil([&] { return lines(log, {}, from).contains(line); }, kWait);
}

} // namespace qv::test
