// Two PeerConnections of two runtimes, as two rooms of this process would have, connected over
// loopback with a data channel between them.
#include "livekit/network/RtcPeer.h"

#include "platform/base/SerialQueue.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

#include <mutex>

namespace livekit::network {
namespace {

using namespace std::chrono_literals;

struct Side {
    qv::SerialQueue queue {QStringLiteral("test.rtc.side")};
    std::unique_ptr<RtcRuntime> runtime;
    std::unique_ptr<RtcPeer> peer;
    std::unique_ptr<RtcDataChannel> channel;
    std::mutex lock;
    QStringList received;
    bool connected = false;

    QStringList messages()
    {
        std::lock_guard guard(lock);
        return received;
    }
};

TEST(RtcPeerTest, TwoRuntimesConnectOverLoopbackAndCarryDataSentBeforeTheChannelOpened)
{
    Side offerer;
    Side answerer;
    for (Side *side : {&offerer, &answerer}) {
        auto runtime = RtcRuntime::create(true);
        ASSERT_TRUE(runtime.ok()) << runtime.error().message.toStdString();
        side->runtime = std::move(runtime.value());
    }
    auto handlersFor = [](Side &self, Side &other) {
        RtcPeer::Handlers handlers;
        handlers.candidate = [&other](const QString &init) {
            other.queue.post([&other, init] { other.peer->addRemoteCandidate(init); });
        };
        handlers.dataChannel = [&self](std::unique_ptr<RtcDataChannel> channel) {
            self.channel = std::move(channel);
            self.channel->setHandlers({[&self](const QByteArray &bytes) {
                                           std::lock_guard guard(self.lock);
                                           self.received << QString::fromUtf8(bytes);
                                       },
                                       {}});
        };
        handlers.connection = [&self](bool connected) {
            std::lock_guard guard(self.lock);
            self.connected = connected;
        };
        return handlers;
    };
    offerer.queue.sync([&] {
        offerer.peer = RtcPeer::create(*offerer.runtime, offerer.queue, handlersFor(offerer, answerer)).value();
        offerer.channel = offerer.peer->createDataChannel(QStringLiteral("_reliable"), true, std::nullopt);
        ASSERT_TRUE(offerer.channel);
        EXPECT_TRUE(offerer.channel->send("early").ok()) << "waits for the channel to open";
    });
    answerer.queue.sync([&] {
        answerer.peer = RtcPeer::create(*answerer.runtime, answerer.queue, handlersFor(answerer, offerer)).value();
    });

    std::optional<qv::Result<void>> negotiated;
    offerer.queue.post([&] {
        offerer.peer->offer([&](qv::Result<QString> offer) {
            ASSERT_TRUE(offer.ok()) << offer.error().message.toStdString();
            answerer.queue.post([&, sdp = offer.value()] {
                answerer.peer->answer(sdp, [&](qv::Result<QString> answer) {
                    ASSERT_TRUE(answer.ok()) << answer.error().message.toStdString();
                    offerer.queue.post([&, sdp = answer.value()] {
                        offerer.peer->acceptAnswer(sdp, {}, [&](qv::Result<void> done) { negotiated = done; });
                    });
                });
            });
        });
    });
    ASSERT_TRUE(qv::test::waitUntil([&] { return negotiated.has_value(); }, 30s));
    ASSERT_TRUE(negotiated->ok()) << negotiated->error().message.toStdString();
    ASSERT_TRUE(qv::test::waitUntil([&] { return answerer.messages() == QStringList {"early"}; }, 30s))
        << answerer.messages().join(',').toStdString();
    offerer.queue.sync([&] { EXPECT_TRUE(offerer.channel->send("later").ok()); });
    ASSERT_TRUE(qv::test::waitUntil([&] { return answerer.messages().size() == 2; }, 30s));
    EXPECT_EQ(answerer.messages(), (QStringList {"early", "later"}));

    for (Side *side : {&offerer, &answerer})
        side->queue.sync([side] {
            side->channel.reset();
            side->peer.reset();
        });
}

} // namespace
} // namespace livekit::network
