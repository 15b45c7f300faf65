// A receiver behind a real WsScreenShareTransport, joined to the dev server's relay, watching a raw
// sender: another WsScreenShareTransport in the sender role fed pre-encoded access units.
#include "sdk/ScreenShare/H265ShareReceiver.h"
#include "sdk/ScreenShare/ScreenShareConfig.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "sdk/ScreenShare/WsScreenShareTransport.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/ScreenShare/LogTail.h"
#include "tests/sdk/ScreenShare/ReceiverHarness.h"
#include "tests/sdk/ScreenShare/TestEncodes.h"
#include "tools/devserver/MediaRelay.h"

#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace {

using namespace std::chrono_literals;
using Quorvane::ScreenShareRole;
using Quorvane::ScreenShareTransport;
using Quorvane::WsScreenShareTransport;
using qv::test::waitUntil;
using Steady = std::chrono::steady_clock;

const QString kRoom = QStringLiteral("room-7");
const QString kToken = QStringLiteral("seat-token");

// Passes everything on to the real transport and notes when a share started and when resyncs were asked.
class StampingTransport final : public ScreenShareTransport {
public:
    explicit StampingTransport(std::shared_ptr<ScreenShareTransport> inner)
        : inner_(std::move(inner))
    {}

    // Returns a copy under the lock, because the test polls this while the share-started callback
    // may be writing it. Empty until the first share starts.
    std::optional<Steady::time_point> shareStartedAt() const
    {
        std::lock_guard guard(lock_);
        return startedAt_;
    }
    std::vector<Steady::time_point> resyncsAt() const
    {
        std::lock_guard guard(lock_);
        return resyncs_;
    }
    // Counts units whose forwarding has finished, as the wrapper set in setOnFrame adds one after
    // the receiver's callback returns. A test that sees N knows the receiver has been handed N
    // units.
    int framesDelivered() const { return frames_; }

    void connect(const QString &roomId, ScreenShareRole role, const std::optional<QString> &sessionId,
                 const std::optional<QString> &roomToken, ConnectedCallback onConnected, ErrorCallback onError) override
    {
        inner_->connect(roomId, role, sessionId, roomToken, std::move(onConnected), std::move(onError));
    }
    void sendFrame(const QByteArray &frame) override { inner_->sendFrame(frame); }
    void sendSize(std::int64_t w, std::int64_t h) override { inner_->sendSize(w, h); }
    // Stamps the request before passing it on, so the stamp can't be later than the relay's
    // answer, and lets go of the lock first, so the inner transport is not called with it held.
    void requestResync() override
    {
        {
            std::lock_guard guard(lock_);
            resyncs_.push_back(Steady::now());
        }
        inner_->requestResync();
    }
    void close() override { inner_->close(); }
    BytesCallback onFrame() const override { return inner_->onFrame(); }
    // Wraps the callback so that units are counted even when it is empty. The wrapper keeps a bare
    // this, so the inner transport must not deliver a unit after this object is gone.
    void setOnFrame(BytesCallback c) override
    {
        inner_->setOnFrame([this, c = std::move(c)](const QByteArray &unit) {
            if (c)
                c(unit);
            ++frames_;
        });
    }
    BytesCallback onAudio() const override { return inner_->onAudio(); }
    void setOnAudio(BytesCallback c) override { inner_->setOnAudio(std::move(c)); }
    ResizeCallback onResize() const override { return inner_->onResize(); }
    void setOnResize(ResizeCallback c) override { inner_->setOnResize(std::move(c)); }
    DisconnectedCallback onDisconnected() const override { return inner_->onDisconnected(); }
    void setOnDisconnected(DisconnectedCallback c) override { inner_->setOnDisconnected(std::move(c)); }
    ShareCallback onShareStarted() const override { return inner_->onShareStarted(); }
    void setOnShareStarted(ShareCallback c) override
    {
        inner_->setOnShareStarted([this, c = std::move(c)](const QString &id) {
            {
                std::lock_guard guard(lock_);
                startedAt_ = Steady::now();
            }
            if (c)
                c(id);
        });
    }
    ShareCallback onShareEnded() const override { return inner_->onShareEnded(); }
    void setOnShareEnded(ShareCallback c) override { inner_->setOnShareEnded(std::move(c)); }
    ShareReplacedCallback onShareReplaced() const override { return inner_->onShareReplaced(); }
    void setOnShareReplaced(ShareReplacedCallback c) override { inner_->setOnShareReplaced(std::move(c)); }

private:
    std::shared_ptr<ScreenShareTransport> inner_;
    mutable std::mutex lock_;
    std::optional<Steady::time_point> startedAt_;
    std::vector<Steady::time_point> resyncs_;
    std::atomic<int> frames_ {0};
};

// Stands between a receiver and the relay, as a lossy road from the relay would: passes every
// message both ways but the relay's binary messages of the given numbers (from 0), which it drops.
class LossyLink final : public QObject {
public:
    LossyLink(QString relayUrl, std::set<int> dropped)
        : relayUrl_(std::move(relayUrl))
        , dropped_(std::move(dropped))
    {
        connect(&server_, &QWebSocketServer::newConnection, this, &LossyLink::accept);
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(server_.serverPort()); }

private:
    void accept()
    {
        while (QWebSocket *receiver = server_.nextPendingConnection()) {
            receiver->setParent(this);
            auto *relay = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            auto early = std::make_shared<QStringList>(); // texts before the relay side is open
            // The receiver may send its first text as soon as its own side is open, while the
            // relay side is still connecting. Such texts are kept, since a socket that is not
            // connected can't send them.
            connect(receiver, &QWebSocket::textMessageReceived, relay, [relay, early](const QString &text) {
                if (relay->state() == QAbstractSocket::ConnectedState)
                    relay->sendTextMessage(text);
                else
                    early->append(text);
            });
            connect(relay, &QWebSocket::connected, relay, [relay, early] {
                for (const QString &text : std::as_const(*early))
                    relay->sendTextMessage(text);
                early->clear();
            });
            connect(relay, &QWebSocket::textMessageReceived, receiver,
                    [receiver](const QString &text) { receiver->sendTextMessage(text); });
            // The number goes up for dropped messages too, and one counter serves all connections
            // of the link. With {4}, messages 0 to 3 pass, the fifth is lost and those from 5 on
            // pass.
            connect(relay, &QWebSocket::binaryMessageReceived, receiver, [this, receiver](const QByteArray &data) {
                if (!dropped_.contains(binaries_++))
                    receiver->sendBinaryMessage(data);
            });
            connect(receiver, &QWebSocket::disconnected, relay, [relay] { relay->close(); });
            connect(relay, &QWebSocket::disconnected, receiver, [receiver] { receiver->close(); });
            relay->open(QUrl(relayUrl_));
        }
    }

    QString relayUrl_;
    std::set<int> dropped_;
    int binaries_ = 0;
    QWebSocketServer server_ {QStringLiteral("lossy link"), QWebSocketServer::NonSecureMode};
};

// Each test gets its own relay on a free port, a receiver with its view, and one delegate that
// records what the receiver reports. The two sides join when the test calls startReceiver and
// startSender, so a test chooses who comes first.
class H265ShareReceiverRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay.emplace(
            [](const QString &, const QString &token) -> std::optional<qv::devserver::RelaySeat> {
                if (token != kToken)
                    return std::nullopt;
                return qv::devserver::RelaySeat {true};
            },
            qv::SystemClock::shared());
        ASSERT_TRUE(relay->listen(0)) << relay->errorString().toStdString();
        url = QStringLiteral("ws://127.0.0.1:%1/").arg(relay->port());
        share = qv::test::ReceivingShare::make(qv::SystemClock::shared(), qv::QtScheduler::shared());
        share->setDelegate(delegate);
        view.reset(share->receiver->createReceiveView());
        // Twice the 320x180 of the encoded card, so the picture can fill the view and (320, 180)
        // is its middle.
        view->resize(640, 360);
    }
    void TearDown() override
    {
        if (share)
            share->stop();
        if (receiverTransport)
            receiverTransport->close();
        if (sender)
            sender->close();
    }

    // Joins at the relay's address unless another is given, such as a LossyLink's. The wait is for
    // exactly one connect line in a delegate that lives for the whole test, so call this once per
    // test. A failed ASSERT here leaves this helper but not the test.
    void startReceiver(const QString &at = {})
    {
        receiverTransport =
            std::make_shared<StampingTransport>(WsScreenShareTransport::create(at.isEmpty() ? url : at));
        Quorvane::ScreenShareConfig config(kRoom, ScreenShareRole::receiver, receiverTransport);
        config.roomToken = kToken;
        share->start(config);
        ASSERT_TRUE(waitUntil([&] { return delegate->count("connect") == 1; }))
            << delegate->lines().join('\n').toStdString();
    }
    void startSender(const QString &sessionId)
    {
        sender = WsScreenShareTransport::create(url);
        std::atomic<bool> joined {false};
        sender->connect(kRoom, ScreenShareRole::sender, sessionId, kToken, [&joined] { joined = true; }, {});
        ASSERT_TRUE(waitUntil([&] { return joined.load(); }));
    }
    // Sends the half-open range from..to, with to cut to the number of units: send(card, 0, 4)
    // sends units 0 to 3 and send(card, 4) the other 8. An empty send queue says the units have
    // left the sender, not that the receiver has them, so callers wait for arrival themselves.
    void send(const std::vector<qv::test::EncodedUnit> &units, std::size_t from = 0, std::size_t to = SIZE_MAX)
    {
        for (std::size_t i = from; i < std::min(to, units.size()); ++i)
            sender->sendFrame(units[i].annexB);
        ASSERT_TRUE(waitUntil([&] { return sender->sendQueueBytes() == 0; }));
    }
    bool viewShowsCard()
    {
        return view->hasPicture() && qv::test::showsTestCard(view->grab().toImage(), view->pictureRect().toRect());
    }

    std::optional<qv::devserver::MediaRelay> relay;
    QString url;
    std::shared_ptr<qv::test::ReceivingShare> share;
    std::shared_ptr<qv::test::RecordingReceiverDelegate> delegate =
        std::make_shared<qv::test::RecordingReceiverDelegate>();
    std::unique_ptr<Quorvane::ShareReceiveView> view;
    std::shared_ptr<StampingTransport> receiverTransport;
    std::shared_ptr<WsScreenShareTransport> sender;
    // Twelve units with the key frame first and inter frames after it; the mid-share test counts
    // on units 4 to 11 holding no key frame.
    const std::vector<qv::test::EncodedUnit> card =
        qv::test::encodeWith({.width = 320, .height = 180, .frames = 12, .card = qv::test::testCard({320, 180})});
};

TEST_F(H265ShareReceiverRelayTest, TheViewShowsTheSendersTestCardAndTheShareEndClearsIt)
{
    startReceiver();
    startSender(QStringLiteral("share-1"));
    ASSERT_TRUE(waitUntil([&] { return delegate->count("started share-1") == 1; }));
    send(card);
    ASSERT_TRUE(waitUntil([&] { return viewShowsCard(); }, 10s)) << "pictures shown: " << view->picturesShown();
    EXPECT_TRUE(delegate->lines().contains("resize 320x180"));
    sender->sendAudio(QByteArray(960, '\x11'));
    EXPECT_TRUE(waitUntil([&] { return delegate->lines().contains("audio 960 48000 1"); })) << "the share's sound";

    sender->close();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("ended share-1") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !view->hasPicture(); }));
    EXPECT_EQ(view->grab().toImage().pixelColor(320, 180), QColor(Qt::black));
}

TEST_F(H265ShareReceiverRelayTest, AReceiverJoiningMidShareShowsNothingUntilAKeyFrame)
{
    // With replay on, a late receiver would get the group from its key frame and could show a
    // picture at once; off, it gets just what is sent after it joined.
    relay->setReplayGop(false);
    startSender(QStringLiteral("share-2"));
    send(card, 0, 4);
    qv::test::LogTail log(QStringLiteral("receiver: 首帧制式未定"));
    startReceiver();
    send(card, 4);
    // 12 - 4 = 8 units arrive, all inter frames; each should leave one log line and no decoded
    // picture.
    ASSERT_TRUE(waitUntil([&] { return share->receiver->framesReceived() == std::int64_t(card.size() - 4); }));
    EXPECT_EQ(log.lines().size(), card.size() - 4) << "every inter frame was dropped";
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(share->receiver->decodedFrames(), 0);

    const auto next =
        qv::test::encodeWith({.width = 320, .height = 180, .frames = 3, .card = qv::test::testCard({320, 180})});
    send(next);
    ASSERT_TRUE(waitUntil([&] { return viewShowsCard(); }, 10s));
}

TEST_F(H265ShareReceiverRelayTest, AWithheldGroupOfPicturesIsAskedForOnceTheShareStaysStale)
{
    relay->setReplayGop(false);
    startReceiver();
    // Stale since the start, but nobody shares: no resync.
    EXPECT_FALSE(waitUntil([&] { return !receiverTransport->resyncsAt().empty(); }, 2200ms));

    startSender(QStringLiteral("share-3"));
    ASSERT_TRUE(waitUntil([&] { return receiverTransport->shareStartedAt().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !receiverTransport->resyncsAt().empty(); }, 5s));
    // Measured from the share's start, not the receiver's, as the idle time before it must not
    // count. The bounds allow 600 ms over the 1.5 s for the watchdog's tick and a slow machine.
    const auto first = receiverTransport->resyncsAt().front() - *receiverTransport->shareStartedAt();
    EXPECT_GE(first, 1500ms);
    EXPECT_LE(first, 2100ms);
    // Waits until 2.9 s after the first request, less what has gone by: 300 ms after it, the wait
    // is 2600 ms. Stopping 100 ms short keeps the second request, due at 3 s, out of the window.
    EXPECT_FALSE(waitUntil([&] { return receiverTransport->resyncsAt().size() > 1; },
                           std::chrono::duration_cast<std::chrono::milliseconds>(
                               receiverTransport->resyncsAt().front() + 2900ms - Steady::now())))
        << "not again within 3 s";
}

TEST_F(H265ShareReceiverRelayTest, AUnitLostOnTheWayLeavesNothingShownUntilAKeyPictureAndTheGroupIsAskedForAtOnce)
{
    // Decoding runs when the test lets virtual time pass, so each step's units are all in first.
    qv::test::VirtualTime time;
    // The pacer takes a monotonic time of 0 as unset, so the clock has to leave 0 before the
    // receiver is made.
    time.advance(10s);
    share->stop();
    // The clock is given at construction, so the fixture's receiver can't be switched over to
    // virtual time; it is stopped and replaced, and the new one needs the delegate and a view of
    // its own.
    share = qv::test::ReceivingShare::make(time, time);
    share->setDelegate(delegate);
    view.reset(share->receiver->createReceiveView());
    LossyLink link(url, {4});
    ASSERT_TRUE(link.listen());
    startReceiver(link.url());
    startSender(QStringLiteral("share-4"));
    ASSERT_TRUE(waitUntil([&] { return delegate->count("started share-4") == 1; }));
    const auto units = qv::test::encodeWith(
        {.width = 320, .height = 180, .frames = 30, .options = "log-level=error:keyint=10:min-keyint=10:scenecut=0"});
    const std::vector<QImage> pictures = qv::test::decodeAll(qv::VideoCodec::H265, units);
    // Waits for an exact count of units, runs their decodes with advance(0ms) and lets the main
    // thread show the result. An overshoot would time out, but the resync goes out only when the
    // decodes run, so the relay's answer can't add to the count being waited for.
    const auto decodeArrived = [&](int delivered) {
        ASSERT_TRUE(waitUntil([&] { return receiverTransport->framesDelivered() == delivered; }))
            << receiverTransport->framesDelivered();
        time.advance(0ms);
        qv::test::drainMainThread();
    };

    send(units, 0, 10); // the fifth goes on the way
    decodeArrived(9);
    EXPECT_EQ(receiverTransport->resyncsAt().size(), 1u) << "asked on the unit after the loss";
    // Units 0 to 3 decode, unit 4 is lost, and 5 to 9 are skipped because they follow the gap
    // without a key picture.
    EXPECT_EQ(share->receiver->decodedFrames(), 4) << "no picture between the loss and a key picture";
    EXPECT_EQ(view->picture(), pictures[3]);

    // Units 0 to 9 come again, which makes 19 delivered. The link numbers them 10 to 19, so none
    // is dropped. Units 0 to 3 are decoded a second time: 4 + 10 = 14.
    decodeArrived(9 + 10); // the relay's answer: its group from the key picture on, whole
    EXPECT_EQ(share->receiver->decodedFrames(), 4 + 10);
    EXPECT_EQ(view->picture(), pictures[9]);

    // Units 10 to 29 go in two lots of ten with a decode between, as nothing is decoded while they
    // arrive.
    send(units, 10, 20); // within the backlog bound each time
    decodeArrived(19 + 10);
    send(units, 20);
    decodeArrived(29 + 10);
    EXPECT_EQ(share->receiver->decodedFrames(), 14 + 20);
    EXPECT_EQ(view->picture(), pictures.back());
    EXPECT_EQ(receiverTransport->resyncsAt().size(), 1u);
    EXPECT_EQ(share->receiver->decoderErrors(), 0) << "libavcodec never saw a unit without its references";
}

} // namespace
