// The C++ client and livekit-client in headless Chromium in one room of the local room server:
// each must understand the other's data packets and byte streams.
#include "livekit/Room.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/livekit/EventLog.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <gtest/gtest.h>

#include <mutex>

namespace livekit::test {
namespace {

using qv::test::JsPeer;
using qv::test::RoomServerProcess;

// What arrived on one byte stream, and how it ended.
struct ReceivedStream {
    QString opened; // "<topic> <sender>"
    QByteArray bytes;
    bool closed = false;
    std::optional<QString> reason;
};

class StreamCollector final : public ByteStreamHandler {
public:
    void onByteStreamOpened(const ByteStreamInfo &info, const QString &sender) override
    {
        std::lock_guard guard(lock_);
        stream_.opened = info.topic + QLatin1Char(' ') + sender;
    }
    void onByteStreamChunk(const QString &, const QByteArray &chunk) override
    {
        std::lock_guard guard(lock_);
        stream_.bytes += chunk;
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &reason) override
    {
        std::lock_guard guard(lock_);
        stream_.closed = true;
        stream_.reason = reason;
    }
    ReceivedStream received() const
    {
        std::lock_guard guard(lock_);
        return stream_;
    }

private:
    mutable std::mutex lock_;
    ReceivedStream stream_;
};

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 37 % 251);
    return bytes;
}

TEST(JsPeerInteropTest, TheClientAndTheJavaScriptSdkExchangeDataAndByteStreams)
{
    RoomServerProcess server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    const QString roomName = QStringLiteral("interop");

    // The browser is there first: each side learns of the other the way it would in a class.
    JsPeer js;
    ASSERT_TRUE(js.start()) << js.diagnostics().toStdString();
    ASSERT_TRUE(js.joinAndWait(server.url(), server.joinToken(roomName, QStringLiteral("js")), {QStringLiteral("qv-bytes")}))
        << js.diagnostics().toStdString();

    EventLog log;
    const auto room = Room::create({}, &log);
    auto streams = std::make_shared<StreamCollector>();
    ASSERT_TRUE(room->registerByteStreamHandler(QStringLiteral("qv-bytes"), streams).ok());
    const auto joined = await<void>([&](auto done) {
        room->connect(server.url(), server.joinToken(roomName, QStringLiteral("cpp")), std::nullopt, done);
    });
    ASSERT_TRUE(joined.ok()) << joined.error().message.toStdString();
    EXPECT_NE(room->remoteParticipant(QStringLiteral("js")), nullptr);
    ASSERT_TRUE(js.waitFor(JsPeer::is("participantConnected", {{"identity", "cpp"}}))) << js.diagnostics().toStdString();


    // Browser to client: reliable and lossy, to everyone and to the client by name.
    js.publishData("from-js-reliable", QStringLiteral("qv-room"), true);
    js.publishData("from-js-lossy", QStringLiteral("chat"), false, {QStringLiteral("cpp")});
    ASSERT_TRUE(log.waitFor(QStringLiteral("data js qv-room from-js-reliable"))) << log.lines().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(log.waitFor(QStringLiteral("data js chat from-js-lossy"))) << log.lines().join(QStringLiteral(" | ")).toStdString();

    // Client to browser: binary bytes arrive unchanged, with the sender, topic and kind.
    const QByteArray binary = QByteArray("\x00\x01\xfe\xff{\"type\":\"hand\"}", 19);
    const DataPublishOptions toJs {{QStringLiteral("js")}, QStringLiteral("qv-room"), true};
    const auto sent = await<void>([&](auto done) { room->localParticipant()->publishData(binary, toJs, done); });
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    const auto data = js.waitFor(JsPeer::is("data", {{"from", "cpp"}, {"topic", "qv-room"}}));
    ASSERT_TRUE(data) << js.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*data), binary);
    EXPECT_EQ(data->value("reliable", false), true);

    // Byte streams larger than one packet, both ways.
    const QByteArray outgoing = pattern(64 * 1024);
    StreamByteOptions options;
    options.topic = QStringLiteral("qv-bytes");
    options.destinationIdentities = {QStringLiteral("js")};
    const auto opened = await<std::shared_ptr<ByteStreamWriter>>(
        [&](auto done) { room->localParticipant()->streamBytes(options, done); });
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    for (qsizetype at = 0; at < outgoing.size(); at += 20000)
        ASSERT_TRUE(await<void>([&](auto done) { opened.value()->write(outgoing.mid(at, 20000), done); }).ok());
    ASSERT_TRUE(await<void>([&](auto done) { opened.value()->close(std::nullopt, done); }).ok());
    const auto bytes = js.waitFor(JsPeer::is("bytes", {{"from", "cpp"}, {"topic", "qv-bytes"}}));
    ASSERT_TRUE(bytes) << js.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*bytes), outgoing);

    const QByteArray incoming = pattern(100 * 1024);
    js.sendBytes(QStringLiteral("qv-bytes"), QStringLiteral("cpp"), incoming);
    ASSERT_TRUE(qv::test::waitUntil([&] { return streams->received().closed; }, kPatience)) << js.diagnostics().toStdString();
    const ReceivedStream received = streams->received();
    EXPECT_EQ(received.opened, QStringLiteral("qv-bytes js"));
    EXPECT_EQ(received.bytes, incoming);
    EXPECT_EQ(received.reason, std::nullopt);

    // Leaving is seen by the other side.
    js.leave();
    ASSERT_TRUE(log.waitFor(QStringLiteral("left js"))) << log.lines().join(QStringLiteral(" | ")).toStdString();
    room->setDelegate(nullptr);
}

} // namespace
} // namespace livekit::test
