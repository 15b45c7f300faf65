// Two PeerConnections of two runtimes, as two rooms of this process would have, connected over
// loopback with a data channel between them; and two whose connection fails, torn down at once.
#include "livekit/network/RtcPeer.h"

#include "platform/base/Executor.h"
#include "platform/base/SerialQueue.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

#include <api/jsep.h>
#include <mutex>
#include <pc/session_description.h>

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
    int connectionReports = 0;

    bool failed()
    {
        std::lock_guard guard(lock);
        return connectionReports > 0 && !connected;
    }

    QStringList messages()
    {
        std::lock_guard guard(lock);
        return received;
    }
};

// Both sides with runtimes of their own; the offerer opens a reliable channel before any negotiation.
struct Call {
    Side offerer;
    Side answerer;

    Call()
    {
        for (Side *side : {&offerer, &answerer}) {
            auto runtime = RtcRuntime::create(true);
            EXPECT_TRUE(runtime.ok()) << runtime.error().message.toStdString();
            side->runtime = std::move(runtime.value()); // throws, failing the test, when there is none
        }
        offerer.queue.sync([&] {
            offerer.peer = RtcPeer::create(*offerer.runtime, offerer.queue, handlersFor(offerer, answerer)).value();
            offerer.channel = offerer.peer->createDataChannel(QStringLiteral("_reliable"), true, std::nullopt);
        });
        answerer.queue.sync([&] {
            answerer.peer = RtcPeer::create(*answerer.runtime, answerer.queue, handlersFor(answerer, offerer)).value();
        });
    }

    ~Call()
    {
        for (Side *side : {&offerer, &answerer})
            side->queue.sync([side] {
                side->channel.reset();
                side->peer.reset();
            });
    }

    static RtcPeer::Handlers handlersFor(Side &self, Side &other)
    {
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
            self.connectionReports++;
        };
        return handlers;
    }

    // Offer, answer and the answer applied (after `editAnswer`); the outcome of applying it.
    // The steps own the edit and the outcome, which reaches the main thread: a negotiation that
    // ends after the wait gave up writes into nothing of this call's frame.
    qv::Result<void> negotiate(const RtcPeer::Edit &editAnswer = {})
    {
        const auto negotiated = std::make_shared<std::optional<qv::Result<void>>>();
        offerer.queue.post([this, negotiated, editAnswer] {
            offerer.peer->offer([this, negotiated, editAnswer](qv::Result<QString> offer) {
                EXPECT_TRUE(offer.ok()) << offer.error().message.toStdString();
                answerer.queue.post([this, negotiated, editAnswer, sdp = offer.value()] {
                    answerer.peer->answer(sdp, [this, negotiated, editAnswer](qv::Result<QString> answer) {
                        EXPECT_TRUE(answer.ok()) << answer.error().message.toStdString();
                        offerer.queue.post([this, negotiated, editAnswer, sdp = answer.value()] {
                            offerer.peer->acceptAnswer(sdp, editAnswer, [negotiated](qv::Result<void> done) {
                                qv::onMain([negotiated, done] { *negotiated = done; });
                            });
                        });
                    });
                });
            });
        });
        if (!qv::test::waitUntil([&] { return negotiated->has_value(); }, 30s))
            return qv::Error {QStringLiteral("test"), 1, QStringLiteral("the negotiation did not end")};
        return **negotiated;
    }
};

TEST(RtcPeerTest, TwoRuntimesConnectOverLoopbackAndCarryDataSentBeforeTheChannelOpened)
{
    Call call;
    call.offerer.queue.sync([&] {
        ASSERT_TRUE(call.offerer.channel);
        EXPECT_TRUE(call.offerer.channel->send("early").ok()) << "waits for the channel to open";
    });
    const auto negotiated = call.negotiate();
    ASSERT_TRUE(negotiated.ok()) << negotiated.error().message.toStdString();
    ASSERT_TRUE(qv::test::waitUntil([&] { return call.answerer.messages() == QStringList {"early"}; }, 30s))
        << call.answerer.messages().join(',').toStdString();
    call.offerer.queue.sync([&] { EXPECT_TRUE(call.offerer.channel->send("later").ok()); });
    ASSERT_TRUE(qv::test::waitUntil([&] { return call.answerer.messages().size() == 2; }, 30s));
    EXPECT_EQ(call.answerer.messages(), (QStringList {"early", "later"}));
}

// A DTLS handshake that fails (here: the answer's fingerprint is not the answerer's certificate)
// fails the connection, and both peers then close and go at once, as a failed join tears down.
TEST(RtcPeerTest, PeersWhoseDtlsHandshakeFailedCloseAndGo)
{
    Call call;
    const auto negotiated = call.negotiate([](webrtc::SessionDescriptionInterface &answer) {
        for (auto &info : answer.description()->transport_infos())
            if (info.description.identity_fingerprint)
                info.description.identity_fingerprint->digest.MutableData()[0] ^= 0xff;
    });
    ASSERT_TRUE(negotiated.ok()) << negotiated.error().message.toStdString();
    ASSERT_TRUE(qv::test::waitUntil([&] { return call.offerer.failed(); }, 30s)) << "the handshake did not fail";
}

} // namespace
} // namespace livekit::network
