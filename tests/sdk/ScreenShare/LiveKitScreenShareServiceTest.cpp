// The LiveKit share service against a scripted host that reports from the main thread and from
// another one.
#include "sdk/ScreenShare/LiveKitScreenShareService.h"

#include "tests/fixtures/Wait.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/ScreenShare/ScriptedShareHost.h"

#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

namespace events = ScreenShareAdapterEvents;
using Quorvane::ScreenShare;
using Quorvane::ScreenShareConfig;
using Quorvane::ScreenShareRole;

// Writes each callback as one line, with the thread it arrived on.
class RecordingShareDelegate final : public Quorvane::ScreenShareDelegate {
public:
    // Returns a copy made under the lock, because a callback on another thread may append while
    // the test reads. The two getters below do the same.
    QStringList lines() const
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    std::vector<QThread *> threads() const
    {
        std::lock_guard guard(lock_);
        return threads_;
    }
    std::vector<ScreenShare *> shares() const
    {
        std::lock_guard guard(lock_);
        return shares_;
    }

    void onConnect(ScreenShare &s, const QString &roomId) override { add(s, QStringLiteral("connect ") + roomId); }
    void onError(ScreenShare &s, const Quorvane::QuorvaneError &e) override
    {
        // Both strings go into one arg() call, so a percent sign inside the reason is not taken
        // for a placeholder of the source.
        add(s, QStringLiteral("error %1 %2 %3").arg(e.code).arg(e.reason, Quorvane::rawValue(e.source)));
    }
    void onStart(ScreenShare &s) override { add(s, QStringLiteral("start")); }
    void onStop(ScreenShare &s) override { add(s, QStringLiteral("stop")); }
    void onResize(ScreenShare &s, std::int64_t w, std::int64_t h) override
    {
        add(s, QStringLiteral("resize %1x%2").arg(w).arg(h));
    }
    void onTrackWindowFrame(ScreenShare &s, const std::optional<QRect> &frame) override
    {
        add(s, frame ? QStringLiteral("window %1,%2 %3x%4")
                           .arg(frame->x())
                           .arg(frame->y())
                           .arg(frame->width())
                           .arg(frame->height())
                     : QStringLiteral("window none"));
    }
    void onStartRemoteShare(ScreenShare &s, const QString &id) override { add(s, QStringLiteral("remoteStart ") + id); }
    void onEndRemoteShare(ScreenShare &s, const QString &id) override { add(s, QStringLiteral("remoteEnd ") + id); }
    void onReceiveShareAudio(ScreenShare &s, const QByteArray &pcm, int rate, int channels) override
    {
        // The bytes are written as hex so that unprintable sound data can be compared as text: 01
        // 02 at 48000 Hz in one channel gives "audio 0102 48000 1".
        add(s, QStringLiteral("audio %1 %2 %3").arg(QString::fromLatin1(pcm.toHex())).arg(rate).arg(channels));
    }
    // Never sent by this service: a line would show it was.
    void onDisconnect(ScreenShare &s, const std::optional<Quorvane::QuorvaneError> &) override
    {
        add(s, QStringLiteral("disconnect"));
    }

private:
    // Appends to all three lists under one lock, so equal positions in them belong to the same
    // callback. The thread is taken here, inside the callback, which makes it the delivering
    // thread.
    void add(ScreenShare &share, const QString &line)
    {
        std::lock_guard guard(lock_);
        lines_ << line;
        threads_.push_back(QThread::currentThread());
        shares_.push_back(&share);
    }

    mutable std::mutex lock_;
    QStringList lines_;
    std::vector<QThread *> threads_;
    std::vector<ScreenShare *> shares_;
};

class LiveKitScreenShareServiceTest : public ::testing::Test {
protected:
    void SetUp() override { service_->setDelegate(delegate_); }

    void startAs(ScreenShareRole role)
    {
        service_->start(ScreenShareConfig(QStringLiteral("class-7"), role, nullptr));
        // Starting is what gives the host its sink, and calling an empty one would throw. An
        // ASSERT leaves only this helper, so tests wrap the call in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        ASSERT_TRUE(host_->sink);
    }
    // Reports from a thread of its own and waits until the report returned.
    void reportFromAnotherThread(const ScreenShareAdapterEvent &event)
    {
        // The thread works on its own copies of sink and event. Joining it means that two reports
        // in a row have a fixed order, although each comes from a different thread.
        std::thread reporter([sink = host_->sink, event] { sink(event); });
        reporter.join();
    }

    std::unique_ptr<qv::test::ScriptedShareHost> host_ = std::make_unique<qv::test::ScriptedShareHost>();
    // Built from a plain pointer to the host, so host_ has to be declared first. The pointer gives
    // the service no ownership: a test may destroy the host while the service lives on.
    std::shared_ptr<LiveKitScreenShareService> service_ = std::make_shared<LiveKitScreenShareService>(host_.get());
    std::shared_ptr<RecordingShareDelegate> delegate_ = std::make_shared<RecordingShareDelegate>();
};

TEST_F(LiveKitScreenShareServiceTest, EachEventReachesItsCallbackBeforeAMainThreadReportReturns)
{
    ASSERT_NO_FATAL_FAILURE(startAs(ScreenShareRole::sender));
    struct Case {
        ScreenShareAdapterEvent event;
        const char *line;
    };
    // Each row pairs an event with the line its callback should record. Connected carries no room
    // itself; the "class-7" in its line comes from the configuration passed to start().
    const Case cases[] = {
        {events::Error {{-1, QStringLiteral("课堂连接已断开"), Quorvane::QuorvaneErrorSource::screenShare}},
         "error -1 课堂连接已断开 screenShare"},
        {events::RemoteStarted {QStringLiteral("PA_share")}, "remoteStart PA_share"},
        {events::RemoteEnded {QStringLiteral("PA_share")}, "remoteEnd PA_share"},
        {events::Resize {1920, 1080}, "resize 1920x1080"},
        {events::WindowFrame {QRect(10, 20, 300, 200)}, "window 10,20 300x200"},
        {events::WindowFrame {std::nullopt}, "window none"},
        {events::Audio {QByteArray("\x01\x02", 2), 48000, 1}, "audio 0102 48000 1"},
        {events::Connected {}, "connect class-7"},
        {events::Started {}, "start"},
        {events::Stopped {}, "stop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto before = delegate_->lines().size();
        // Nothing runs the event loop between this report and the check, so a posted delivery
        // would leave the count unchanged and fail the row.
        host_->sink(c.event);
        const QStringList lines = delegate_->lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), QString::fromUtf8(c.line));
    }
    for (ScreenShare *share : delegate_->shares())
        EXPECT_EQ(share, service_.get());
    for (QThread *thread : delegate_->threads())
        EXPECT_EQ(thread, QThread::currentThread());
}

TEST_F(LiveKitScreenShareServiceTest, AnEventReportedOnAnotherThreadArrivesLaterOnTheMainThreadInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startAs(ScreenShareRole::receiver));
    reportFromAnotherThread(events::RemoteStarted {QStringLiteral("s1")});
    reportFromAnotherThread(events::Resize {1280, 720});
    EXPECT_TRUE(delegate_->lines().isEmpty()); // posted, not delivered yet
    // Runs the deliveries waiting for the main thread. Both lines then appear in the order
    // reported, which two separate reporting threads would not guarantee without the join in the
    // helper.
    ASSERT_TRUE(qv::test::drainMainThread());
    EXPECT_EQ(delegate_->lines(), (QStringList {QStringLiteral("remoteStart s1"), QStringLiteral("resize 1280x720")}));
    for (QThread *thread : delegate_->threads())
        EXPECT_EQ(thread, QThread::currentThread());
}

TEST_F(LiveKitScreenShareServiceTest, SoundReachesTheDelegateOnTheReportingThreadWhileTheMainThreadIsBusy)
{
    ASSERT_NO_FATAL_FAILURE(startAs(ScreenShareRole::receiver));
    std::atomic<QThread *> reporterThread {nullptr};
    // The main thread waits for the report to return and runs no events meanwhile.
    std::async(std::launch::async, [&, sink = host_->sink] {
        // Qt creates a thread object for a thread it did not start, and it may be gone once the
        // task ends. The pointer is therefore only compared later, never followed.
        reporterThread = QThread::currentThread();
        sink(events::Audio {QByteArray("\xff\x7f", 2), 48000, 1});
    }).wait();
    // No drain comes before this check, so sound must have bypassed the main thread's queue. It is
    // an ASSERT because front() below needs a nonempty list.
    ASSERT_EQ(delegate_->lines(), QStringList {QStringLiteral("audio ff7f 48000 1")});
    EXPECT_EQ(delegate_->threads().front(), reporterThread.load());
    EXPECT_NE(delegate_->threads().front(), QThread::currentThread());
}

TEST_F(LiveKitScreenShareServiceTest, ConnectedReportsTheRoomOfTheStoredConfigurationOrNothing)
{
    ASSERT_NO_FATAL_FAILURE(startAs(ScreenShareRole::sender));
    reportFromAnotherThread(events::Connected {}); // delivered after stop(): the room is read then
    service_->stop();
    // This one is delivered at once, ahead of the posted one. Both name an empty room since stop()
    // cleared the configuration; had the room been read at report time, the posted event would say
    // "class-7".
    host_->sink(events::Connected {});
    ASSERT_TRUE(qv::test::drainMainThread());
    EXPECT_EQ(delegate_->lines(), (QStringList {QStringLiteral("connect "), QStringLiteral("connect ")}));
}

TEST_F(LiveKitScreenShareServiceTest, ASenderAsksTheHostToPublishAReceiverOnlyHandsItASink)
{
    ScreenShareConfig config(QStringLiteral("class-7"), ScreenShareRole::sender, nullptr);
    config.maxFrameRate = 25;
    config.excludeWindowIds = {42};
    service_->start(config);
    config.maxFrameRate = 1; // the service keeps its own copy
    ASSERT_TRUE(host_->startedWith);
    EXPECT_EQ(host_->startedWith->maxFrameRate, 25);
    EXPECT_EQ(host_->startedWith->excludeWindowIds, std::vector<std::uint64_t> {42});
    service_->stop();
    service_->start(ScreenShareConfig(QStringLiteral("class-7"), ScreenShareRole::receiver, nullptr));
    service_->stop();
    // A receiver's start appears only as setScreenShareSink, with no startScreenShare, while
    // stopping makes the same host call in both roles.
    EXPECT_EQ(host_->calls, (QStringList {QStringLiteral("startScreenShare"), QStringLiteral("stopScreenShare"),
                                          QStringLiteral("setScreenShareSink"), QStringLiteral("stopScreenShare")}));
}

TEST_F(LiveKitScreenShareServiceTest, TheViewsAndTheRemotePictureAreTheHosts)
{
    // The view handed out is the host's own member, so the caller must not delete it. This differs
    // from the case where the host is gone.
    EXPECT_EQ(service_->createReceiveView(), &host_->view);
    QWidget preview;
    service_->setLocalPreview(&preview);
    EXPECT_EQ(host_->preview, &preview);
    // Null has to be passed on to the host and not swallowed, which is why the call list below
    // holds setScreenSharePreview twice.
    service_->setLocalPreview(nullptr);
    EXPECT_EQ(host_->preview, nullptr);
    service_->clearRemoteShare();
    EXPECT_EQ(host_->calls,
              (QStringList {QStringLiteral("createScreenShareView"), QStringLiteral("setScreenSharePreview"),
                            QStringLiteral("setScreenSharePreview"), QStringLiteral("clearRemoteScreenShare")}));
}

TEST_F(LiveKitScreenShareServiceTest, OnceTheEngineIsGoneEveryOperationIsInert)
{
    // The host is destroyed before the first call, so each operation below has to notice that and
    // must not follow the pointer the service was built with.
    host_.reset();
    service_->start(ScreenShareConfig(QStringLiteral("class-7"), ScreenShareRole::sender, nullptr));
    service_->setLocalPreview(nullptr);
    service_->clearRemoteShare();
    // With no host to own it, the view belongs to the caller, hence the unique_ptr. Keeping both
    // alive together makes the comparison of their addresses meaningful.
    const std::unique_ptr<QWidget> first(service_->createReceiveView());
    const std::unique_ptr<QWidget> second(service_->createReceiveView());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second); // a fresh empty view each time
    EXPECT_TRUE(first->children().isEmpty());
    service_->stop();
    EXPECT_TRUE(delegate_->lines().isEmpty());
}

TEST_F(LiveKitScreenShareServiceTest, EventsAfterTheServiceOrItsDelegateWentReachNobody)
{
    ASSERT_NO_FATAL_FAILURE(startAs(ScreenShareRole::receiver));
    // A copy of the sink, as a host might keep it beyond the service's life. Calling it afterwards
    // must neither crash nor bring the service back.
    const ScreenShareSink sink = host_->sink;
    std::thread late([sink] { sink(events::Started {}); }); // posted while the service lives
    late.join();
    // Destroys the service while the event from the late thread still waits for the main thread,
    // so that delivery finds its target gone when the drain runs it.
    service_.reset();
    // The next three reports cover the other ways in: an event on the main thread, sound on the
    // main thread, and sound on another thread, which is not posted and so has to check for
    // itself.
    sink(events::Started {});
    sink(events::Audio {QByteArray(2, '\0'), 48000, 1});
    reportFromAnotherThread(events::Audio {QByteArray(2, '\0'), 48000, 1});
    ASSERT_TRUE(qv::test::drainMainThread());
    EXPECT_TRUE(delegate_->lines().isEmpty());

    auto service = std::make_shared<LiveKitScreenShareService>(host_.get());
    service->setDelegate(delegate_);
    service->start(ScreenShareConfig(QStringLiteral("class-7"), ScreenShareRole::receiver, nullptr));
    // Drops the last strong reference while the service goes on running, the opposite case to the
    // one above.
    delegate_.reset();
    EXPECT_EQ(service->delegate(), nullptr); // held weakly
    // No delegate is left to inspect, so these two reports pass by simply returning.
    host_->sink(events::Started {});
    host_->sink(events::Audio {QByteArray(2, '\0'), 48000, 1});
}

TEST_F(LiveKitScreenShareServiceTest, ADelegateThatImplementsNothingHearsEverythingAndFailsNothing)
{
    // An instance of the base class itself, so every callback falls to its default implementation,
    // which has to accept the call and do nothing.
    auto silent = std::make_shared<Quorvane::ScreenShareDelegate>();
    service_->setDelegate(silent);
    ASSERT_NO_FATAL_FAILURE(startAs(ScreenShareRole::sender));
    // One default-built event of each kind, reported on the main thread and so delivered directly,
    // with no drain needed. Even empty values must get through without trouble.
    for (const ScreenShareAdapterEvent &event : std::vector<ScreenShareAdapterEvent> {
             events::Error {}, events::RemoteStarted {}, events::RemoteEnded {}, events::Resize {},
             events::WindowFrame {}, events::Audio {}, events::Connected {}, events::Started {}, events::Stopped {}})
        host_->sink(event);
    EXPECT_EQ(service_->delegate(), silent);
}

} // namespace
