// A host and a participant annotation service, each in its own window on a real X server, drawing
// on one canvas through the dev server's media relay.
#include "platform/base/DebugLog.h"
#include "platform/base/Json.h"
#include "sdk/Annotation/ScreenAnnotationCodec.h"
#include "sdk/Annotation/ScreenAnnotationConfig.h"
#include "sdk/Annotation/ScreenAnnotationDelegate.h"
#include "sdk/Annotation/ScreenAnnotationService.h"
#include "sdk/Annotation/WsAnnotationTransport.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Quorvane::AnnotationTool;
using qv::json::Json;
using qv::test::awaitCompletion;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

// Set only for the child run. Its presence is what counts, not its value.
constexpr char kOnDisplayVariable[] = "QUORVANE_ANNOTATION_RELAY_ON_X";
// The history observer below joins with the same text written out, so the two must change
// together.
const QString kSession = QStringLiteral("sess-1");

// A TCP relay between a client and the media relay that the test can cut, as a lost network would.
class CuttableLink {
public:
    // Only the port of the target is used; the link connects to it on the loopback address.
    explicit CuttableLink(const QUrl &target)
        : port_(quint16(target.port()))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket *client = server_.nextPendingConnection()) {
                // The upstream socket is a child of the client socket, so deleting the client also
                // removes the connection to the relay.
                auto *upstream = new QTcpSocket(client);
                upstream->connectToHost(QHostAddress::LocalHost, port_); // writes wait for the connection
                QObject::connect(client, &QTcpSocket::readyRead, upstream,
                                 [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::readyRead, client,
                                 [client, upstream] { client->write(upstream->readAll()); });
                // Each side takes the other down with it, so a cut is seen by the service and by
                // the relay alike.
                QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::abort);
                QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::abort);
                clients_.push_back(client);
            }
        });
    }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort()); }
    // Counts the connections ever accepted, cut ones included, since nothing is removed from the
    // list. One cut and one rejoin therefore give 2.
    int accepted() const { return int(clients_.size()); }
    void cut()
    {
        for (QTcpSocket *client : clients_)
            client->abort();
    }

private:
    quint16 port_;
    QTcpServer server_;
    std::vector<QPointer<QTcpSocket>> clients_;
};

// What one service reported to its delegate and its mirror.
struct Seat final : Quorvane::ScreenAnnotationDelegate {
    int connects = 0;
    int disconnects = 0;
    QStringList errors;
    QStringList remoteOps;
    // Empty until the first report, so waiting for false cannot succeed merely because nothing has
    // arrived yet.
    std::optional<bool> permission;
    // The event texts as the service sent them, later compared with what the relay stored.
    QStringList mirror;

    void onConnect(Quorvane::ScreenAnnotation &, const QString &) override { ++connects; }
    void onDisconnect(Quorvane::ScreenAnnotation &, const std::optional<Quorvane::QuorvaneError> &) override
    {
        ++disconnects;
    }
    void onError(Quorvane::ScreenAnnotation &, const Quorvane::QuorvaneError &e) override { errors << e.reason; }
    void onReceiveRemoteEvent(Quorvane::ScreenAnnotation &, const QString &op) override { remoteOps << op; }
    void onEditPermissionChanged(Quorvane::ScreenAnnotation &, bool allowed) override { permission = allowed; }
};

// One participant's service with its overlay in a window of its own.
struct Canvas {
    // Members are destroyed in reverse order, so the window and the overlay inside it go before
    // the service that created the overlay.
    ScreenAnnotationService service;
    std::shared_ptr<Seat> seat = std::make_shared<Seat>();
    QWidget window;
    AnnotationOverlayView *overlay = nullptr;

    Canvas(const QString &title)
    {
        service.setDelegate(seat);
        // The mirror holds a pointer to this canvas, so a canvas must not be moved or copied once
        // built.
        service.setMirror([this](const QString &text) { seat->mirror << text; });
        window.setWindowTitle(title);
        window.resize(640, 360);
        overlay = static_cast<AnnotationOverlayView *>(service.createOverlayView());
        overlay->setParent(&window);
        overlay->setGeometry(0, 0, 640, 360);
        // The video has the shape of the overlay at twice its size (1280 / 640 = 720 / 360 = 2),
        // so both canvases map points in the same way and their pictures can be compared pixel by
        // pixel.
        service.onVideoSizeChanged(1280, 720);
        window.show();
    }

    // Joins as the seat of `join`, under the client id its classroom writes; a participant takes the
    // drawing right from `owner`.
    void start(const QString &relay, const MeetingNative::ClassJoinData &join, const QString &owner = QString())
    {
        Quorvane::ScreenAnnotationConfig config(join.roomId, clientIdOf(join),
                                                Quorvane::WsAnnotationTransport::create(relay));
        config.sessionId = kSession;
        config.roomToken = join.roomToken;
        // No owner means this seat is the host and may draw from the start. A participant names
        // the host's client id instead and has to wait for permission.
        config.isAnnotator = owner.isEmpty();
        config.ownerClientId = [owner] { return owner; };
        service.start(config);
    }
    // A uid of 7 gives "mac-7". The same id picks a seat's events out of the relay history, so
    // both uses must go through this function.
    static QString clientIdOf(const MeetingNative::ClassJoinData &join)
    {
        return QStringLiteral("mac-") + QString::number(join.uid);
    }

    void mouse(QEvent::Type type, QPointF p)
    {
        // Follows Qt's convention: a move has no button that caused it but lists the one held
        // down, while a release names its button and lists none as held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, p, overlay->mapToGlobal(p), button, buttons, Qt::NoModifier);
        // Delivered directly and handled before the call returns, so the drawing does not depend
        // on the X server's pointer or on window focus.
        QApplication::sendEvent(overlay, &event);
    }
    // A drag from `from` to `to` in `steps` moves.
    void drag(AnnotationTool tool, QPointF from, QPointF to, int steps = 2)
    {
        service.setTool(tool);
        mouse(QEvent::MouseButtonPress, from);
        // The bend is zero at the end, so the last move lands exactly on the target. With two
        // steps f is 0.5 and 1: from (40, 180) to (600, 180) the moves are (320, 187.5) and (600,
        // 180).
        for (int i = 1; i <= steps; ++i) {
            const double f = double(i) / steps;
            // A gentle curve, so that a pen stroke is more than a straight line.
            mouse(QEvent::MouseMove, from + (to - from) * f + QPointF(0, 30 * f * (1 - f)));
        }
        mouse(QEvent::MouseButtonRelease, to);
    }
    void write(QPointF at, const QString &text)
    {
        service.setTool(AnnotationTool::text);
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
        // A click with the text tool opens a line edit inside the overlay, and Return commits it.
        // If there is no field, the assertion leaves only this function; the caller notices
        // through its object count.
        auto *field = overlay->findChild<QLineEdit *>();
        ASSERT_TRUE(field);
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The canvas as the wire carries it.
    std::vector<Json> canvas() const
    {
        // Comparing the wire form checks what the two sides exchange, whatever else their objects
        // hold locally.
        std::vector<Json> out;
        for (const AnnotationObject &object : service.objects())
            out.push_back(ScreenAnnotationCodec::objectData(object));
        return out;
    }
    QImage picture() const { return overlay->grab().toImage(); }
};

MeetingNative::ClassJoinData seat(qv::test::DevServerSession &session, const QString &token)
{
    const auto join = awaitCompletion<R<MeetingNative::ClassJoinData>>(
        [&](auto done) { session.api->joinClass(QStringLiteral("987654321"), QString(), token, done); });
    // On failure an empty value comes back instead of an error, so callers have to check that the
    // room token is not empty.
    return join && join->ok() ? join->value() : MeetingNative::ClassJoinData {};
}

// Every event the relay keeps for the room, as an annotation client joining late hears it.
std::vector<Json> relayHistory(const QString &relay, const MeetingNative::ClassJoinData &join)
{
    QWebSocket socket;
    std::vector<Json> heard;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [&](const QString &text) { heard.push_back(qv::json::parse(text.toUtf8()).value()); });
    QObject::connect(&socket, &QWebSocket::connected, &socket, [&] {
        // Starting from sequence 0 asks for the full history. The observer's own client id keeps
        // it apart from both seats.
        const Json joinMessage {{"type", "join"},         {"roomId", join.roomId.toStdString()},
                                {"clientId", "observer"}, {"role", "annot"},
                                {"sessionId", "sess-1"},  {"sinceSeq", 0},
                                {"pong", true},           {"roomToken", join.roomToken.toStdString()}};
        socket.sendTextMessage(QString::fromStdString(joinMessage.dump()));
        // Sent straight after the join. Messages on one connection keep their order, so the pong
        // marks the end of the replay without a guess at how long it takes.
        socket.sendTextMessage(QStringLiteral(R"({"type":"ping"})"));
    });
    socket.open(QUrl(relay));
    // The pong comes after the whole replay.
    waitUntil([&] { return !heard.empty() && heard.back().value("type", "") == "pong"; });
    std::vector<Json> events;
    // Drops the join answer and the pong, which are not drawing events.
    for (const Json &message : heard)
        if (message.value("type", "") == "annot")
            events.push_back(message);
    return events;
}

// The events of one client in the relay's history, without what the relay stamped on them.
std::vector<Json> sentBy(const std::vector<Json> &history, const QString &clientId)
{
    std::vector<Json> out;
    // Each event is taken by value, so erasing the stamps leaves the caller's history untouched
    // for the next client.
    for (Json event : history)
        if (event.value("clientId", "") == clientId.toStdString()) {
            // The relay adds these members, so the sender's mirror lacks them and a comparison
            // would fail with them in place.
            for (const char *stamp : {"seq", "sessionId", "t"})
                event.erase(stamp);
            out.push_back(event);
        }
    return out;
}

std::vector<Json> parsed(const QStringList &texts)
{
    std::vector<Json> out;
    for (const QString &text : texts)
        out.push_back(qv::json::parse(text.toUtf8()).value());
    return out;
}

QStringList opsOf(const QStringList &texts)
{
    QStringList ops;
    // An event without an op becomes an empty string instead of being skipped, so the list keeps
    // one entry per event.
    for (const Json &event : parsed(texts))
        ops << QString::fromStdString(event.value("op", ""));
    return ops;
}

// Runs in the child process. The steps build on one another: the object counts and the mirrors add
// up from the first stroke to the final comparison with the relay's history.
void hostAndParticipantShareOneCanvas()
{
    // Stops early when Qt chose another platform plugin, such as offscreen, where the windows
    // would not be real ones.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    qv::test::DevServerSession session;
    ASSERT_TRUE(session.listening());
    const auto hostJoin = seat(session, session.login());
    const auto participantJoin = seat(session, session.login(qv::test::DevServerSession::kStudentPhone));
    ASSERT_FALSE(hostJoin.roomToken.isEmpty());
    ASSERT_FALSE(participantJoin.roomToken.isEmpty());
    // Only the participant goes through the link. The host talks to the relay directly, so a cut
    // leaves it connected and able to draw.
    CuttableLink link {QUrl(session.relay)};

    Canvas host(QStringLiteral("host canvas"));
    Canvas participant(QStringLiteral("participant canvas"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&participant.window));
    // Taken before anything is drawn; it serves later to prove that strokes appeared and that the
    // stop removed them.
    const QImage blank = participant.picture();
    host.start(session.relay, hostJoin);
    ASSERT_TRUE(waitUntil([&] { return host.seat->connects == 1; }));
    participant.start(link.url(), participantJoin, Canvas::clientIdOf(hostJoin));
    ASSERT_TRUE(waitUntil([&] { return participant.seat->connects == 1; }));
    ASSERT_TRUE(host.seat->errors.isEmpty() && participant.seat->errors.isEmpty());

    // The host's pen, shapes and text.
    host.service.setColor(QColor(0x20, 0x60, 0xE0));
    host.service.setStrokeWidth(0.006);
    host.drag(AnnotationTool::pen, {60, 60}, {300, 140}, 30);
    host.service.setColor(QColor(0xE0, 0x30, 0x30));
    host.drag(AnnotationTool::rect, {340, 40}, {520, 150});
    host.drag(AnnotationTool::arrow, {80, 300}, {280, 220});
    host.write({380, 220}, QStringLiteral("答案 = 42"));
    // One object each for the pen, rectangle, arrow and text. The host's own count is checked
    // first, so a failure here lies in the drawing and not in the relay.
    ASSERT_EQ(host.service.objects().size(), 4u);
    ASSERT_TRUE(waitUntil([&] { return participant.canvas() == host.canvas(); }));
    EXPECT_EQ(participant.picture(), host.picture()) << "the same pixels on both canvases";
    // Without this check two empty canvases would also count as equal.
    EXPECT_NE(participant.picture(), blank);

    // A participant draws only while the host allows it.
    participant.drag(AnnotationTool::ellipse, {420, 260}, {600, 340});
    // The refused ellipse must leave no trace on the participant's own canvas either, and its
    // empty mirror shows that nothing was sent.
    EXPECT_EQ(participant.service.objects().size(), 4u);
    EXPECT_TRUE(participant.seat->mirror.isEmpty());
    host.service.setAllowRemoteEdit(true);
    ASSERT_TRUE(waitUntil([&] { return participant.seat->permission == true; }));
    participant.drag(AnnotationTool::ellipse, {420, 260}, {600, 340});
    ASSERT_TRUE(waitUntil([&] { return host.service.objects().size() == 5; }));
    EXPECT_EQ(host.canvas(), participant.canvas());
    host.service.setAllowRemoteEdit(false);
    ASSERT_TRUE(waitUntil([&] { return participant.seat->permission == false; }));
    // Noted after the withdrawal has arrived, so the comparison below covers only the refused
    // line.
    const qsizetype sentWhileAllowed = participant.seat->mirror.size();
    participant.drag(AnnotationTool::line, {20, 200}, {620, 200});
    EXPECT_EQ(participant.seat->mirror.size(), sentWhileAllowed) << "nothing sent once withdrawn";
    EXPECT_EQ(participant.service.objects().size(), 5u);

    // A dropped connection rejoins; what the host drew meanwhile arrives once, nothing else again.
    link.cut();
    // The host must not draw before the loss is noticed; otherwise the line would not show that
    // events from the gap are caught up.
    ASSERT_TRUE(waitUntil([&] { return participant.seat->disconnects == 1; }));
    host.service.setColor(QColor(0x10, 0xA0, 0x40));
    host.drag(AnnotationTool::line, {40, 180}, {600, 180});
    ASSERT_TRUE(waitUntil([&] { return participant.seat->connects == 2; }));
    EXPECT_EQ(link.accepted(), 2);
    ASSERT_TRUE(waitUntil([&] { return participant.canvas() == host.canvas(); }));
    EXPECT_EQ(participant.picture(), host.picture());
    // Four objects from the host, the allowed ellipse and the line drawn during the gap make six.
    // A replay applied twice would show in the operation lists below.
    EXPECT_EQ(participant.service.objects().size(), 6u);

    // The host's stop clears the participant's canvas.
    host.service.stop();
    ASSERT_TRUE(waitUntil([&] { return participant.service.objects().empty(); }));
    ASSERT_TRUE(waitUntil([&] { return participant.picture() == blank; }));

    // Every event reached the other side once, in order, and the sender's mirror too: the relay
    // keeps what each wrote, its client id included.
    const auto history = relayHistory(session.relay, participantJoin);
    // The order counts too: both sides are lists, so a missing, repeated or swapped event makes
    // them differ.
    EXPECT_EQ(sentBy(history, Canvas::clientIdOf(hostJoin)), parsed(host.seat->mirror));
    EXPECT_EQ(sentBy(history, Canvas::clientIdOf(participantJoin)), parsed(participant.seat->mirror));
    // Covers the time across the cut: events replayed on the rejoin must not be reported to the
    // delegate a second time.
    EXPECT_EQ(participant.seat->remoteOps, opsOf(host.seat->mirror));
    EXPECT_EQ(host.seat->remoteOps, opsOf(participant.seat->mirror));
    EXPECT_TRUE(opsOf(host.seat->mirror).contains(QStringLiteral("cmd.clear")));
    QFile log(*qv::debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The relay did send old events again and the service dropped them, so the matching lists
    // above are the work of that filter.
    EXPECT_TRUE(log.readAll().contains("annot 收到旧事件丢弃")) << "the rejoin's replay was filtered";
    participant.service.stop();
}

TEST(AnnotationRelayTest, HostAndParticipantShareOneCanvasThroughTheDevServerRelay)
{
    // The parent sets the variable for its child, which therefore runs the real test here and does
    // not start another process.
    if (qEnvironmentVariableIsSet(kOnDisplayVariable))
        return hostAndParticipantShareOneCanvas();

    // The canvases need real windows: the test runs again in a child on its own X server.
    qv::test::XDisplay display;
    ASSERT_TRUE(display.running());
    // Built on the current environment, so the child keeps the usual paths and settings and gains
    // only the display and the marker.
    auto environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QString::fromLatin1(kOnDisplayVariable), QStringLiteral("1"));
    // The filter comes from the running test's own name, so renaming the test cannot leave the
    // child with a filter that matches nothing.
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    qv::test::ChildProcess child(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--gtest_filter=%1.%2")
                                      .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))},
                                 environment);
    ASSERT_TRUE(child.started());
    const auto code = child.waitForExit(120s);
    QStringList report;
    // The child's log lines are left out of the failure report, so that its assertion messages
    // stay easy to find.
    for (const QString &line : child.output().split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("QUORVANE_LOG")))
            report << line;
    EXPECT_EQ(code, 0) << report.join(QLatin1Char('\n')).toStdString();
    // The exit code alone is not enough, because gtest also returns 0 when a filter selects no
    // test. This line proves that exactly one ran and passed.
    EXPECT_TRUE(child.output().contains(QLatin1String("[  PASSED  ] 1 test")))
        << report.join(QLatin1Char('\n')).toStdString();
}

} // namespace
