#pragma once

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "livekit/hub/Hub.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/app/Meeting/BusinessTestSupport.h"
#include "tests/fixtures/Wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace qv::test {

// A room model over the in-process LiveKit hub, a scripted business server on 127.0.0.1 that
// answers every unscripted call with an empty success, virtual time for the model's timers and a
// private error reporter and preferences file.
class MeetingNativeRoomHarness : public ::testing::Test {
protected:
    using Model = MeetingNativeRoomModel;
    using Json = json::Json;
    static constexpr auto kWait = std::chrono::seconds(10);
    static inline const QString kMeetingNo = QStringLiteral("123456789");
    static inline const QString kVisibilityPath = QStringLiteral("/api/v1/meeting/123456789/video/visibility");
    static inline const QString kPolicyPath = QStringLiteral("/api/v1/meeting/123456789/video/policy");
    static inline const QString kInfoPath = QStringLiteral("/api/v1/meeting/123456789");
    static inline const QString kRecordingPath = QStringLiteral("/api/v1/meeting/123456789/recording/ensure");

    // One request as the business server saw it, with the virtual time it arrived at.
    struct Seen {
        QString method;
        QString path;
        Json body;
        QString authorization;
        std::int64_t atMs = 0;
    };

    void SetUp() override
    {
        static int next = 0;
        hub_ = livekit::Hub::create(QStringLiteral("room-model-%1").arg(++next)).value();
        devices_ = std::make_shared<livekit::SyntheticCaptureDevices>(QtScheduler::shared());
        livekit::setCaptureDevices(devices_);
        business_.server.setFallback([this](const net::HttpServerRequest &request) {
            std::lock_guard guard(seenLock_);
            seen_.push_back({QString::fromLatin1(request.method), QString::fromUtf8(request.path), bodyOf(request),
                             QString::fromUtf8(request.header("Authorization")), business_.time.nowMs()});
            return replyFor(request);
        });
        errors_.start();
        defaults_ = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("defaults.json")));
    }
    void TearDown() override
    {
        close();
        livekit::setCaptureDevices(nullptr);
    }

    // The business server's answer unless a test scripts one: an empty success, and no role
    // policy (so the join answer's role stands).
    HttpFixture::Reply replyFor(const net::HttpServerRequest &request)
    {
        const QString path = QString::fromUtf8(request.path);
        if (reply_) {
            if (auto scripted = reply_(path))
                return *scripted;
        }
        if (path.endsWith(QLatin1String("/role-policy")))
            return HttpFixture::Reply::json(200, envelope(Json()));
        return HttpFixture::Reply::json(200, envelope(Json::object()));
    }

    // A host's join answer with a LiveKit identity of its own.
    MeetingNative::JoinData joinData(QString identity = {})
    {
        static int next = 1000;
        if (identity.isEmpty())
            identity = QString::number(++next);
        MeetingNative::JoinData join;
        join.info.meetingNo = kMeetingNo;
        join.token = QStringLiteral("join-token");
        join.userId = 7;
        join.role = QStringLiteral("host");
        join.livekit = MeetingNative::LiveKitJoin {hub_->url(), QStringLiteral("room"),
                                                   hub_->issueToken({identity, QStringLiteral("主持人")}).value()};
        return join;
    }
    // Closes the model's window and waits until its engine has left the room, so that no
    // completion of the leave is still queued when the model goes.
    void close()
    {
        if (!model_)
            return;
        const bool inRoom = model_->engine().room() != nullptr;
        model_->dismiss();
        if (inRoom)
            waitUntil([&] { return model_->connectionText() == QStringLiteral("连接已断开"); }, kWait);
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        model_.reset();
    }
    // A new model in place of the last one, which the window closes first.
    Model &make(MeetingNative::JoinData join, bool micOn = false, bool camOn = false)
    {
        close();
        model_ = std::make_unique<Model>(business_.services, Model::Backends {api_, *errors_.reporter, *defaults_},
                                         std::move(join), QStringLiteral("account-token"), QStringLiteral("我自己"),
                                         MeetingNativeVirtualBackground::off, micOn, camOn);
        model_->onChange = [this] { ++changes_; };
        model_->onNotice = [this](const QString &text) { notices_.push_back(text); };
        return *model_;
    }
    // Joins and waits until the join, its first report and its three loaders are done.
    Model &joinRoom(MeetingNative::JoinData join, bool micOn = false, bool camOn = false)
    {
        Model &model = make(std::move(join), micOn, camOn);
        model.start();
        EXPECT_TRUE(
            waitUntil([&] { return model.phase() == Model::Phase::ended || model.clock().timersRunning(); }, kWait));
        settle();
        return model;
    }

    std::vector<Seen> seen() const
    {
        std::lock_guard guard(seenLock_);
        return seen_;
    }
    std::vector<Seen> seenOn(const QString &path, std::int64_t sinceMs = 0) const
    {
        std::vector<Seen> found;
        for (const Seen &s : seen())
            if (s.path == path && s.atMs >= sinceMs)
                found.push_back(s);
        return found;
    }
    // Lets requests the last step sent arrive and their replies be applied: the event loop runs
    // until no new request came for a short while.
    void settle()
    {
        for (int round = 0; round < 200; ++round) {
            const std::size_t before = seen().size();
            waitUntil([] { return false; }, std::chrono::milliseconds(30));
            if (seen().size() == before &&
                !(model_ && (model_->clock().demandInFlight() || model_->clock().pollsInFlight() > 0)))
                return;
        }
    }
    // Advances virtual time one second at a time, settling after each.
    void advanceSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            business_.time.advance(std::chrono::seconds(1));
            settle();
        }
    }
    std::int64_t nowSeconds() const { return business_.time.nowMs() / 1000; }

    using Script = std::function<std::optional<HttpFixture::Reply>(const QString &path)>;
    // Replaces the business server's scripted answers; nothing from `script` gives the empty success.
    // The server's thread asks it until the harness is gone, after the test's body has returned
    // (the teardown's leave goes to the server too): it owns what it reads.
    void script(Script script)
    {
        std::lock_guard guard(seenLock_);
        reply_ = std::move(script);
    }

    // Before the server, which writes them from its thread until it is gone.
    mutable std::mutex seenLock_;
    std::vector<Seen> seen_; // guarded by seenLock_
    Script reply_;           // guarded by seenLock_

    QTemporaryDir dir_;
    std::shared_ptr<livekit::Hub> hub_;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices_;
    BusinessHarness business_;
    MeetingNativeApi api_ {business_.services, business_.server.baseUrl()};
    ErrorReporterHarness errors_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<Model> model_;
    int changes_ = 0;
    QStringList notices_;
};

} // namespace qv::test
