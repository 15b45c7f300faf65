#pragma once

#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/sdk/ClassroomEventText.h"
#include "tests/sdk/RecordingDelegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace qv::test {

// The adapter on the network backend: one local room server for the test binary, a room of the
// demo class per test, the dev server's credentials for its teacher and its student, a private
// sound server (the microphone is published at every join) and synthetic cameras on real time.
class AdapterRoomFixture : public ::testing::Test {
protected:
    static constexpr auto kWait = std::chrono::seconds(30);
    // The demo class's teacher and student, as the dev server seats them.
    static constexpr std::uint64_t kHostUid = 1001;
    static constexpr std::uint64_t kStudentUid = 1002;
    static const QString kHost;    // "host-1001"
    static const QString kStudent; // "participant-1002"

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static RoomServerProcess &server() { return *server_; }
    // The dev server's join credentials for `identity` in this test's room.
    Quorvane::QuorvaneLiveKitInfo credentials(const QString &identity) const;
    std::unique_ptr<QuorvaneLiveKitAdapter> adapter(const QString &identity, RecordingDelegate &log,
                                                    qv::Clock &clock = qv::SystemClock::shared());
    Quorvane::JoinOptions options(std::uint64_t uid, Quorvane::Role role) const;
    // Joins and waits for the join's own connected report.
    bool join(QuorvaneLiveKitAdapter &adapter, RecordingDelegate &log, std::uint64_t uid, Quorvane::Role role);
    // A livekit-client page in this test's room.
    std::unique_ptr<JsPeer> page(const QString &identity);
    // A second C++ room in this test's room.
    std::shared_ptr<livekit::Room> cppPeer(const QString &identity, const QString &name = {});
    // Calls the room service or the test API on this test's room; answers the HTTP status.
    int post(const QString &path, nlohmann::json body = nlohmann::json::object()) const;
    nlohmann::json call(const QString &path, nlohmann::json body = nlohmann::json::object()) const;

    static bool joined(const RecordingDelegate &log);
    static bool waitForLine(const RecordingDelegate &log, const QString &line, std::size_t from = 0);

    QString room_;
    PulseServer sound_;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices_;
    std::vector<std::shared_ptr<livekit::Room>> peers_;

private:
    static RoomServerProcess *server_;
};

} // namespace qv::test
