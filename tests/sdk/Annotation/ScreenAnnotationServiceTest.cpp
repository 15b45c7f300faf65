/*
 * Runs the annotation service between a recording transport, a real overlay view and a recording
 * delegate. Local work enters through the overlay's callbacks and should change the canvas, the
 * undo history, the sent texts and the mirror at once. Remote work enters as text through the
 * transport and reaches the canvas and delegate on the main thread, so tests call
 * `drainMainThread` before they look. Time is virtual, which makes throttling and laser ages
 * exact. A session starts with `start()`, and tests that leave it out cover the service without a
 * connection.
 */
#include "sdk/Annotation/ScreenAnnotationService.h"

#include "tests/fixtures/VirtualTime.h"
#include "tests/sdk/Annotation/RecordingAnnotationTransport.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <thread>

using namespace Quorvane;
using qv::json::Json;
using qv::test::drainMainThread;
using qv::test::RecordingAnnotationTransport;

namespace {

// Keeps the arguments of delegate calls in arrival order, so a test can check that a call was made
// once, or not at all, as well as its value.
class Recorder : public ScreenAnnotationDelegate {
public:
    QStringList connects, remoteOps;
    std::vector<std::optional<QuorvaneError>> disconnects;
    std::vector<QuorvaneError> errors;
    std::vector<bool> permissions;
    std::vector<std::int64_t> counts;

    void onConnect(ScreenAnnotation &, const QString &roomId) override { connects << roomId; }
    void onDisconnect(ScreenAnnotation &, const std::optional<QuorvaneError> &e) override { disconnects.push_back(e); }
    void onError(ScreenAnnotation &, const QuorvaneError &e) override { errors.push_back(e); }
    void onReceiveRemoteEvent(ScreenAnnotation &, const QString &op) override { remoteOps << op; }
    void onEditPermissionChanged(ScreenAnnotation &, bool allowed) override { permissions.push_back(allowed); }
    void onObjectCountChanged(ScreenAnnotation &, std::int64_t count) override { counts.push_back(count); }
};

// Builds a remote line with just enough fields to be readable; the coordinates left out read as 0.
// There is no "clientId", and an empty `session` stands for an event that names no session.
QString upsert(std::int64_t seq, const QString &id, const QString &session = QStringLiteral("s1"))
{
    Json event {{"type", "annot"},
                {"seq", seq},
                {"sessionId", session.toStdString()},
                {"op", "obj.upsert"},
                {"data", {{"id", id.toStdString()}, {"kind", "line"}, {"x2", 1.0}}}};
    return QString::fromStdString(event.dump());
}

// The default sender "mac-2" differs from "mac-7", the client id that `start()` gives the service,
// so the event comes from someone else.
QString remote(std::int64_t seq, const char *op, const Json &data, const char *clientId = "mac-2")
{
    return QString::fromStdString(
        Json {{"type", "annot"}, {"seq", seq}, {"sessionId", "s1"}, {"clientId", clientId}, {"op", op}, {"data", data}}
            .dump());
}

QStringList ids(const std::vector<AnnotationObject> &objects)
{
    QStringList out;
    for (const auto &o : objects)
        out << annotationObjectId(o);
    return out;
}

// The line runs from (0.1, 0.1) to (0.5, 0.5), hence through (0.3, 0.3), which the selection test
// clicks.
AnnotationShape line(const QString &id)
{
    return {id, "line", 0.1, 0.1, 0.5, 0.5, Qt::red, 0.01};
}

struct ScreenAnnotationServiceTest : ::testing::Test {
    qv::test::VirtualTime time;
    // `start()` uses whatever this points to at that moment. A test that wants a second connection
    // assigns a new transport first and then starts again.
    std::shared_ptr<RecordingAnnotationTransport> transport = std::make_shared<RecordingAnnotationTransport>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    ScreenAnnotationService service {time, time};
    // Stays the overlay made in `SetUp`, also after a test has asked the service for another one.
    AnnotationOverlayView *overlay = nullptr;
    QStringList mirrored;

    void SetUp() override
    {
        service.setDelegate(recorder);
        service.setMirror([this](const QString &text) { mirrored << text; });
        overlay = static_cast<AnnotationOverlayView *>(service.createOverlayView());
    }
    // With no `owner` the configuration holds an empty function, so a participant has nobody whose
    // permission events count.
    void start(bool annotator = true, std::function<QString()> owner = {})
    {
        ScreenAnnotationConfig config(QStringLiteral("room-9"), QStringLiteral("mac-7"), transport);
        config.sessionId = QStringLiteral("share-1");
        config.roomToken = QStringLiteral("key");
        config.isAnnotator = annotator;
        config.ownerClientId = std::move(owner);
        service.start(config);
    }
    // Enters where the view reports a finished shape, so the object is applied, recorded for undo
    // and mirrored, and also sent once the service has started.
    void draw(const QString &id) { overlay->onShapeCompleted(line(id)); }
};

} // namespace

TEST_F(ScreenAnnotationServiceTest, StartJoinsWithTheConfigurationAndReportsTheTransport)
{
    start();
    ASSERT_EQ(transport->connects.size(), 1u);
    const auto &join = transport->connects.front();
    EXPECT_EQ(join.roomId, "room-9");
    EXPECT_EQ(join.clientId, "mac-7");
    EXPECT_EQ(join.sessionId, QStringLiteral("share-1"));
    EXPECT_EQ(join.roomToken, QStringLiteral("key"));
    EXPECT_EQ(join.sinceSeq, 0);
    // The service installs no provider, so a transport cannot ask it for a newer position than the
    // `sinceSeq` given at connect.
    EXPECT_FALSE(transport->sinceSeqProvider());

    // Transports call back from their own threads; the delegate hears on the main thread.
    std::thread([&] {
        transport->connected();
        transport->failed(QuorvaneError {-1, QStringLiteral("服务器拒绝: unauthorized"), QuorvaneErrorSource::none});
        transport->onDisconnected()(QuorvaneError {-1, QStringLiteral("unauthorized"), QuorvaneErrorSource::none});
    }).join();
    // The thread has been joined, so its three calls are already made and their main-thread work
    // is waiting when the drain begins.
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(recorder->connects, QStringList {"room-9"});
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].reason, QStringLiteral("服务器拒绝: unauthorized"));
    ASSERT_EQ(recorder->disconnects.size(), 1u);
    EXPECT_EQ(recorder->disconnects[0]->reason, "unauthorized");
}

TEST_F(ScreenAnnotationServiceTest, SequenceRuleKeepsTheFirstAndTheLastOfFiveFiveFourSix)
{
    start();
    // Sequence numbers must grow strictly. 5 is taken and becomes the cursor, the second 5 is
    // equal and dropped, 4 is lower and dropped, and 6 is taken.
    std::thread([&] {
        transport->deliver(upsert(5, "a"));
        transport->deliver(upsert(5, "b"));
        transport->deliver(upsert(4, "c"));
        transport->deliver(upsert(6, "d"));
    }).join();
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(ids(service.objects()), (QStringList {"a", "d"}));
    EXPECT_EQ(ids(overlay->objects), (QStringList {"a", "d"}));
    // Dropped events are not reported either: four were delivered and two are heard.
    EXPECT_EQ(recorder->remoteOps, (QStringList {"obj.upsert", "obj.upsert"}));
    EXPECT_EQ(service.lastSeq(), 6);
    // An event without "seq" reads as 0 and is always dropped.
    transport->deliver(QStringLiteral(R"({"type":"annot","op":"cmd.clear"})"));
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(service.objects().size(), 2u);
}

TEST_F(ScreenAnnotationServiceTest, AnotherSessionResetsTheCursorButKeepsTheCanvas)
{
    start();
    draw(QStringLiteral("mine"));
    transport->deliver(upsert(10, "a", "s1"));
    // 3 is below the cursor 10 but belongs to another session, so the cursor starts over and the
    // event is taken.
    transport->deliver(upsert(3, "b", "s2"));
    // An event without a session leaves the cursor's session alone.
    transport->deliver(upsert(2, "c", ""));
    ASSERT_TRUE(drainMainThread());
    // "c" is missing because its 2 was compared with the cursor 3 of s2. Had the empty session
    // counted as a change, it would have been taken.
    EXPECT_EQ(ids(service.objects()), (QStringList {"mine", "a", "b"}));
    EXPECT_EQ(service.lastSeq(), 3);
    // Remote objects are not put on the undo history; the single entry is the user's own "mine".
    EXPECT_EQ(service.undoDepth(), 1u);
}

TEST_F(ScreenAnnotationServiceTest, SessionChangeFromTheTransportEmptiesCanvasStacksAndCursor)
{
    start();
    draw(QStringLiteral("one"));
    draw(QStringLiteral("two"));
    // Leaves one entry on each stack, so the reset has something to empty in both.
    service.undo();
    transport->deliver(upsert(40, "r"));
    ASSERT_TRUE(drainMainThread());
    ASSERT_EQ(service.undoDepth(), 1u);
    ASSERT_EQ(service.redoDepth(), 1u);
    // Drops the reports of the preparation, so the check below sees exactly what the session
    // change reports.
    recorder->counts.clear();

    transport->onSessionChanged()(QStringLiteral("s2"));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(service.objects().empty());
    EXPECT_TRUE(overlay->objects.empty());
    EXPECT_EQ(service.undoDepth(), 0u);
    EXPECT_EQ(service.redoDepth(), 0u);
    EXPECT_EQ(service.lastSeq(), 0);
    EXPECT_EQ(recorder->counts, std::vector<std::int64_t> {0});
    // Number 1 would be dropped against the old cursor 40; that it is taken shows the cursor
    // really went back to 0.
    transport->deliver(upsert(1, "fresh", "s2"));
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(ids(service.objects()), QStringList {"fresh"});
}

TEST_F(ScreenAnnotationServiceTest, UndoHistoryHoldsTheLastHundredOperations)
{
    start();
    // One operation more than the history holds. The record of "o0" is pushed out, so that object
    // can no longer be undone and remains after a hundred undos.
    for (int i = 0; i < 101; ++i)
        draw(QStringLiteral("o%1").arg(i));
    EXPECT_EQ(service.undoDepth(), 100u);
    for (int i = 0; i < 100; ++i)
        service.undo();
    EXPECT_EQ(ids(service.objects()), QStringList {"o0"});
    const auto sentBefore = transport->sent.size();
    // With nothing left to undo, the call sends nothing and leaves the redo stack as it was.
    service.undo();
    EXPECT_EQ(transport->sent.size(), sentBefore);
    EXPECT_EQ(service.redoDepth(), 100u);

    // Redo takes the operation undone last. Undo went from "o100" down to "o1", so "o1" comes back
    // first.
    service.redo();
    EXPECT_EQ(ids(service.objects()), (QStringList {"o0", "o1"}));
    // A new operation after an undo forgets what could be redone.
    draw(QStringLiteral("new"));
    EXPECT_EQ(service.redoDepth(), 0u);
    service.redo();
    EXPECT_EQ(ids(service.objects()), (QStringList {"o0", "o1", "new"}));
}

TEST_F(ScreenAnnotationServiceTest, UndoAndRedoSendTheirRecordedEventsWithFreshIds)
{
    start();
    draw(QStringLiteral("x"));
    service.undo();
    service.redo();
    ASSERT_EQ(transport->sentOps(), (QStringList {"obj.upsert", "obj.delete", "obj.upsert"}));
    // The drawing took event number 1, so its undo is number 2 and the redo number 3. Repeating
    // the old id for the redo would make two different events look like one.
    const Json undo = transport->sentJson(1);
    EXPECT_EQ(undo, (Json {{"type", "annot"},
                           {"clientId", "mac-7"},
                           {"eventId", "mac-7-e2"},
                           {"op", "obj.delete"},
                           {"data", {{"id", "x"}, {"reason", "undo"}}}}));
    EXPECT_EQ(transport->sentJson(2).at("eventId"), "mac-7-e3");
    // The mirror receives the very same texts in the same order as the transport.
    EXPECT_EQ(mirrored, transport->sent);
    // Events are compact JSON.
    EXPECT_FALSE(transport->sent[0].contains(QLatin1Char(' ')));
}

TEST_F(ScreenAnnotationServiceTest, ClearIsOneUndoableOperationThatRestoresEveryObject)
{
    start();
    draw(QStringLiteral("a"));
    transport->deliver(upsert(1, "theirs"));
    ASSERT_TRUE(drainMainThread());
    draw(QStringLiteral("b"));
    // Forgets the drawing events, so the list of ops below begins with the clear.
    transport->sent.clear();

    service.clear();
    EXPECT_TRUE(service.objects().empty());
    EXPECT_TRUE(overlay->objects.empty());
    service.undo();
    // Clearing records the whole canvas, objects of other participants included, and undo puts
    // them back in their former order.
    EXPECT_EQ(ids(service.objects()), (QStringList {"a", "theirs", "b"}));
    EXPECT_EQ(ids(overlay->objects), (QStringList {"a", "theirs", "b"}));
    service.redo();
    EXPECT_TRUE(service.objects().empty());
    // Undoing a clear is sent as one upsert for each restored object, as the others have emptied
    // their canvas. Redoing it takes a single "cmd.clear".
    EXPECT_EQ(transport->sentOps(), (QStringList {"cmd.clear", "obj.upsert", "obj.upsert", "obj.upsert", "cmd.clear"}));
}

TEST_F(ScreenAnnotationServiceTest, EraseMoveAndDeleteSelectedAreUndoable)
{
    start();
    draw(QStringLiteral("a"));
    // Erasing an id that is not on the canvas adds no history entry; otherwise the next undo would
    // appear to do nothing.
    overlay->onErase(QStringLiteral("missing"));
    EXPECT_EQ(service.undoDepth(), 1u);

    // The moved object keeps its id, so it replaces the one on the canvas instead of joining it.
    AnnotationShape moved = line(QStringLiteral("a"));
    moved.x1 += 0.2;
    overlay->onSelectMove(moved);
    EXPECT_EQ(std::get<AnnotationShape>(service.objects()[0]).x1, moved.x1);
    service.undo();
    // Compares the whole object, since undoing a move must bring back the earlier object and not
    // just shift x1.
    EXPECT_EQ(std::get<AnnotationShape>(service.objects()[0]), line(QStringLiteral("a")));

    overlay->onErase(QStringLiteral("a"));
    EXPECT_TRUE(service.objects().empty());
    EXPECT_EQ(transport->sentJson(transport->sent.size() - 1).at("data"), (Json {{"id", "a"}, {"reason", "eraser"}}));
    service.undo();
    EXPECT_EQ(ids(service.objects()), QStringList {"a"});
}

TEST_F(ScreenAnnotationServiceTest, LivePenInkIsThrottledByPointsAndTime)
{
    start();
    std::vector<QPointF> points;
    QStringList sentAt;
    overlay->onPenStrokeBegan(QStringLiteral("mac-7-a1"));
    // Adds one point and reports the whole stroke so far, as the overlay does. If that led to a
    // send, the point count at that moment is noted, so `sentAt` shows when the throttle opened.
    const auto report = [&] {
        points.emplace_back(0.01 * double(points.size()), 0.5);
        const auto before = transport->sent.size();
        overlay->onPenInk(QStringLiteral("mac-7-a1"), points);
        if (transport->sent.size() > before)
            sentAt << QString::number(points.size());
    };
    for (int i = 0; i < 16; ++i) {
        report();
        time.advance(std::chrono::milliseconds(10));
    }
    // The first send at 8 points; 16 points came only 80 ms later.
    EXPECT_EQ(sentAt, QStringList {"8"});
    // The loop ends at 160 ms and the first send was at 70 ms. The 17th point therefore comes at
    // 200 ms, 130 ms and 9 points after that send, which satisfies both conditions.
    time.advance(std::chrono::milliseconds(40));
    report();
    EXPECT_EQ(sentAt, (QStringList {"8", "17"}));
    const Json ink = transport->sentJson(transport->sent.size() - 1);
    EXPECT_EQ(ink.at("op"), "obj.upsert");
    EXPECT_EQ(ink.at("data").at("pts").size(), 17u);
    EXPECT_EQ(ink.at("data").at("id"), "mac-7-a1");
    // Time alone is not enough: 8 more points are needed too.
    time.advance(std::chrono::milliseconds(500));
    // Brings the stroke to 24 points, 7 more than the 17 of the last send, so it is still held
    // back; the next report makes it 25.
    for (int i = 0; i < 7; ++i)
        report();
    EXPECT_EQ(sentAt, (QStringList {"8", "17"}));
    report();
    EXPECT_EQ(sentAt, (QStringList {"8", "17", "25"}));
    // Live ink is neither applied nor recorded.
    EXPECT_TRUE(service.objects().empty());
    EXPECT_EQ(service.undoDepth(), 0u);

    overlay->onPenStrokeEnded();
    // No virtual time has passed since the send at 25 points. That the new stroke still sends at
    // its 8th point shows that both the point count and the waiting time start afresh with a
    // stroke.
    overlay->onPenStrokeBegan(QStringLiteral("mac-7-a2"));
    points.clear();
    sentAt.clear();
    for (int i = 0; i < 8; ++i)
        report();
    EXPECT_EQ(sentAt, QStringList {"8"});
}

TEST_F(ScreenAnnotationServiceTest, FallbackIdsAndMirrorOnlyBeforeStart)
{
    EXPECT_TRUE(service.fallbackTag().startsWith("local-"));
    // Six characters of "local-" and eight that follow.
    EXPECT_EQ(service.fallbackTag().size(), 14);
    const QString id = overlay->idProvider();
    EXPECT_EQ(id, service.fallbackTag() + "-a1");
    // Before `start()` there is no transport to send to, but the drawing is applied and mirrored,
    // with an empty client id and an event id built on the fallback tag.
    draw(id);
    ASSERT_EQ(mirrored.size(), 1);
    const Json event = *qv::json::parse(mirrored[0].toStdString());
    EXPECT_EQ(event.at("clientId"), "");
    EXPECT_EQ(event.at("eventId"), (service.fallbackTag() + "-e1").toStdString());
    EXPECT_TRUE(transport->sent.isEmpty());

    start();
    // The prefix changes to the client id but the number runs on from 1 to 2, so object ids are
    // not counted afresh at start.
    EXPECT_EQ(overlay->idProvider(), "mac-7-a2");
}

TEST_F(ScreenAnnotationServiceTest, OwnersStopClearsForEveryoneAParticipantsStopSendsNothing)
{
    start(true);
    draw(QStringLiteral("a"));
    service.stop();
    EXPECT_EQ(transport->sentOps(), (QStringList {"obj.upsert", "cmd.clear"}));
    EXPECT_EQ(transport->closes, 1);
    // The callbacks are taken off as well, so a transport that outlives the session has nothing
    // left to call.
    EXPECT_FALSE(transport->onAnnot());
    EXPECT_FALSE(transport->onSessionChanged());
    EXPECT_FALSE(transport->onDisconnected());

    auto second = std::make_shared<RecordingAnnotationTransport>();
    transport = second;
    start(false);
    service.setAllowRemoteEdit(false);
    // Removes whatever the permission call sent, so anything found later comes from `stop()`.
    transport->sent.clear();
    service.stop();
    EXPECT_TRUE(second->sent.isEmpty());
    EXPECT_EQ(second->closes, 1);
    EXPECT_EQ(service.undoDepth(), 0u);
}

TEST_F(ScreenAnnotationServiceTest, StopWithoutStartSendsNothingAndReportsZero)
{
    // Placed in the view directly, so the service does not know this object. It must vanish all
    // the same: stopping empties the overlay and does not rely on the service's own list.
    overlay->objects = {line(QStringLiteral("stale"))};
    service.stop();
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(mirrored.isEmpty());
    EXPECT_TRUE(overlay->objects.empty());
    // A count of 0 is reported even though the service held no objects.
    EXPECT_EQ(recorder->counts, std::vector<std::int64_t> {0});
}

TEST_F(ScreenAnnotationServiceTest, PermissionReachesParticipantsAndNotTheAnnotator)
{
    // The owner named here is the default sender of `remote`, so the permission events below are
    // obeyed.
    start(false, [] { return QStringLiteral("mac-2"); });
    EXPECT_FALSE(service.canEdit());
    EXPECT_FALSE(overlay->canEdit);
    transport->deliver(remote(1, "cmd.permission", {{"allowRemoteEdit", true}}));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(service.canEdit());
    EXPECT_TRUE(overlay->canEdit);
    // "yes" is not a boolean and counts as no permission, so this event withdraws the right
    // granted before. A malformed value must not grant or keep it.
    transport->deliver(remote(2, "cmd.permission", {{"allowRemoteEdit", "yes"}}));
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(overlay->canEdit);
    EXPECT_EQ(recorder->permissions, (std::vector<bool> {true, false}));

    transport = std::make_shared<RecordingAnnotationTransport>();
    start(true);
    // Cleared after the start, so what remains to be heard can come from the event alone.
    recorder->permissions.clear();
    transport->deliver(remote(1, "cmd.permission", {{"allowRemoteEdit", false}}));
    ASSERT_TRUE(drainMainThread());
    // The annotator's right does not depend on permission events. The event is received and
    // reported, but has no effect on `canEdit`.
    EXPECT_TRUE(service.canEdit());
    EXPECT_TRUE(recorder->permissions.empty());
    EXPECT_EQ(recorder->remoteOps.back(), "cmd.permission");

    // Granting keeps the granter's own right and sends the grant.
    service.setAllowRemoteEdit(true);
    EXPECT_EQ(transport->sentJson(transport->sent.size() - 1).at("data"), (Json {{"allowRemoteEdit", true}}));
}

TEST_F(ScreenAnnotationServiceTest, AParticipantTakesPermissionOnlyUnderTheOwnersClientId)
{
    struct Case {
        const char *name;
        std::function<QString()> owner;
        const char *sender;
    };
    // Makes an owner function that answers with a fixed id. Capturing the pointer is enough
    // because the ids are string literals, which live as long as the program.
    const auto owner = [](const char *id) { return [id] { return QString::fromLatin1(id); }; };
    // The case to watch is an unknown owner with a sender without an id: both are empty and thus
    // equal, so comparing them alone would let an anonymous event grant permission.
    const Case cases[] = {
        {"another participant", owner("mac-2"), "mac-3"},
        {"a made-up name", owner("mac-2"), "host-c"},
        {"no client id", owner("mac-2"), ""},
        {"no owner known yet", owner(""), ""},
        {"no owner known yet, a named sender", owner(""), "mac-2"},
        {"no owner asked", {}, "mac-2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<RecordingAnnotationTransport>();
        // Each round starts the service again on a new transport. Number 1 is taken every time
        // because starting also sets the cursor back; without that, later rounds would pass merely
        // because the event was dropped.
        start(false, c.owner);
        recorder->permissions.clear();
        recorder->remoteOps.clear();
        transport->deliver(remote(1, "cmd.permission", {{"allowRemoteEdit", true}}, c.sender));
        ASSERT_TRUE(drainMainThread());
        EXPECT_FALSE(service.canEdit());
        EXPECT_FALSE(overlay->canEdit);
        EXPECT_TRUE(recorder->permissions.empty());
        EXPECT_EQ(recorder->remoteOps, QStringList {"cmd.permission"}) << "the event still counts as received";
        EXPECT_EQ(service.lastSeq(), 1);
    }
    // The owner is asked at every event: one that becomes known later is heard from then on.
    QString known;
    transport = std::make_shared<RecordingAnnotationTransport>();
    // Captures `known` by reference, so the assignment further down changes the answer without
    // another start.
    start(false, [&known] { return known; });
    transport->deliver(remote(1, "cmd.permission", {{"allowRemoteEdit", true}}, "mac-2"));
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(service.canEdit());
    known = QStringLiteral("mac-2");
    transport->deliver(remote(2, "cmd.permission", {{"allowRemoteEdit", true}}, "mac-2"));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(service.canEdit());
}

TEST_F(ScreenAnnotationServiceTest, RemoteLaserNeedsTwoPointsAndLastsTwelveHundredMsByDefault)
{
    start();
    overlay->resize(200, 100);
    transport->deliver(remote(1, "laser", {{"pts", {{0.1, 0.1}}}, {"color", "#00FF00"}}));
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(overlay->hasRemoteLaser());
    transport->deliver(remote(2, "laser", {{"pts", {{0.1, 0.1}, {0.2, 0.2}}}, {"color", "#00FF00"}}));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(overlay->hasRemoteLaser());
    // A laser trail is shown by the overlay alone and does not become an object on the canvas.
    EXPECT_TRUE(service.objects().empty());
    // No "ageMs" is given, so the default applies: the trail is still there after 1150 ms and gone
    // at 1200 ms.
    time.advance(std::chrono::milliseconds(1150));
    EXPECT_TRUE(overlay->hasRemoteLaser());
    time.advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(overlay->hasRemoteLaser());
}

TEST_F(ScreenAnnotationServiceTest, TextsThatAreNotEventsGoToTheServerCommandCallback)
{
    QStringList commands;
    service.setOnServerCommand([&](const QString &text) { commands << text; });
    start();
    // One text is good JSON of another type and the other is no JSON at all. Both are passed on
    // unchanged and in order, and neither is reported to the delegate as a remote event.
    std::thread([&] {
        transport->deliver(QStringLiteral(R"({"type":"notice","text":"hi"})"));
        transport->deliver(QStringLiteral("garbage"));
    }).join();
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(commands, (QStringList {R"({"type":"notice","text":"hi"})", "garbage"}));
    EXPECT_TRUE(recorder->remoteOps.isEmpty());
}

TEST_F(ScreenAnnotationServiceTest, UnreadableObjectStillAdvancesTheCursorAndTellsTheDelegate)
{
    start();
    // The object has an empty id and the deletion a numeric one, so neither can be applied. The
    // cursor must move on regardless, since the events were received.
    transport->deliver(remote(3, "obj.upsert", {{"id", ""}, {"kind", "pen"}}));
    transport->deliver(remote(4, "obj.delete", {{"id", 5}}));
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(service.objects().empty());
    EXPECT_EQ(service.lastSeq(), 4);
    EXPECT_EQ(recorder->remoteOps, (QStringList {"obj.upsert", "obj.delete"}));
}

TEST_F(ScreenAnnotationServiceTest, CallbacksOfADestroyedServiceDoNothing)
{
    auto other = std::make_unique<ScreenAnnotationService>(time, time);
    auto owned = std::make_shared<RecordingAnnotationTransport>();
    ScreenAnnotationConfig config(QStringLiteral("r"), QStringLiteral("c"), owned);
    other->setDelegate(recorder);
    other->start(config);
    // The copies outlive the service, like those a transport thread may have read just before the
    // service went away. Calling them afterwards must not touch the destroyed object.
    const auto onAnnot = owned->onAnnot();
    const auto connected = owned->connected;
    other.reset();
    onAnnot(upsert(1, "late"));
    connected();
    // Also catches work that a late callback would have put on the main thread, not just a direct
    // call.
    ASSERT_TRUE(drainMainThread());
    EXPECT_TRUE(recorder->connects.isEmpty());
    EXPECT_TRUE(recorder->remoteOps.isEmpty());
}

TEST_F(ScreenAnnotationServiceTest, LaserAgeOutsideSixtyFourBitsFallsBackToTwelveHundredMs)
{
    start();
    overlay->resize(200, 100);
    // The second value is one above the largest signed 64-bit integer. Without a range check,
    // converting either could give an arbitrary or negative age.
    for (const char *age : {"1e300", "9223372036854775808"}) {
        // The number is always one above the cursor, or the second round would be dropped as old
        // and show no laser. The event names no session, so the cursor is kept.
        transport->deliver(
            QStringLiteral(R"({"type":"annot","seq":%1,"op":"laser","data":{"pts":[[0,0],[1,1]],"ageMs":%2}})")
                .arg(service.lastSeq() + 1)
                .arg(QLatin1String(age)));
        ASSERT_TRUE(drainMainThread());
        ASSERT_TRUE(overlay->hasRemoteLaser()) << age;
        time.advance(std::chrono::milliseconds(1150));
        EXPECT_TRUE(overlay->hasRemoteLaser()) << age;
        // At 1200 ms the trail is gone, which also means the next round begins without a laser
        // left over from this one.
        time.advance(std::chrono::milliseconds(50));
        EXPECT_FALSE(overlay->hasRemoteLaser()) << age;
    }
}

TEST_F(ScreenAnnotationServiceTest, ToolStateReachesOverlaysMadeBeforeAndAfter)
{
    service.setTool(AnnotationTool::text);
    service.setColor(QColor(0, 0, 255));
    service.setStrokeWidth(0.03);
    service.onVideoSizeChanged(1920, 1080);
    draw(QStringLiteral("kept"));
    // The second overlay is created here, after the settings were made, so it can have them only
    // from what the service keeps. The first one received them as they changed.
    for (AnnotationOverlayView *view : {overlay, static_cast<AnnotationOverlayView *>(service.createOverlayView())}) {
        EXPECT_EQ(view->currentTool, AnnotationTool::text);
        EXPECT_EQ(view->strokeColor, QColor(0, 0, 255));
        EXPECT_EQ(view->strokeWidth, 0.03);
        EXPECT_EQ(view->videoWidth, 1920);
        EXPECT_EQ(view->videoHeight, 1080);
        EXPECT_EQ(ids(view->objects), QStringList {"kept"});
    }
    // The newest overlay has become the one the service returns.
    EXPECT_NE(service.overlay(), overlay);
}

TEST_F(ScreenAnnotationServiceTest, ViewTransformGoesToTheOverlayOnly)
{
    service.setViewTransform(2, {10, -5});
    EXPECT_EQ(overlay->viewZoom, 2);
    EXPECT_EQ(overlay->viewPan, QPointF(10, -5));
    // Unlike the tool state, zoom and pan are not remembered: a later overlay begins at zoom 1
    // without an offset.
    auto *later = static_cast<AnnotationOverlayView *>(service.createOverlayView());
    EXPECT_EQ(later->viewZoom, 1);
    EXPECT_EQ(later->viewPan, QPointF());
}

TEST_F(ScreenAnnotationServiceTest, ChangingTheToolClosesAnOpenTextField)
{
    overlay->resize(400, 400);
    service.setTool(AnnotationTool::text);
    // A press with the text tool opens the field; the position (100, 100) merely has to lie inside
    // the view.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), QPointF(100, 100), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &press);
    ASSERT_TRUE(overlay->textField());
    overlay->textField()->setText(QStringLiteral("draft"));
    service.setTool(AnnotationTool::pen);
    EXPECT_FALSE(overlay->textField());
    // The draft is thrown away and not turned into a text object. The mirror works before
    // `start()` too, so an object made from it would have shown up here.
    EXPECT_TRUE(mirrored.isEmpty());
}

TEST_F(ScreenAnnotationServiceTest, DeleteSelectedErasesTheOverlaysSelection)
{
    start();
    overlay->resize(1000, 1000);
    draw(QStringLiteral("a"));
    service.setTool(AnnotationTool::select);
    // Nothing is selected yet, so the call must leave the canvas alone.
    service.deleteSelected();
    EXPECT_EQ(service.objects().size(), 1u);
    // (300, 300) in a view of 1000 by 1000 is (0.3, 0.3), a point on the line that `draw` made, so
    // the press selects it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 300), QPointF(300, 300), QPointF(300, 300), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &press);
    ASSERT_EQ(overlay->selectedId(), QStringLiteral("a"));
    service.deleteSelected();
    EXPECT_TRUE(service.objects().empty());
    // The deletion goes out with the reason "select", whereas the eraser gives "eraser"; both can
    // be undone.
    EXPECT_EQ(transport->sentJson(transport->sent.size() - 1).at("data"), (Json {{"id", "a"}, {"reason", "select"}}));
    service.undo();
    EXPECT_EQ(ids(service.objects()), QStringList {"a"});
}

TEST_F(ScreenAnnotationServiceTest, PenStrokeFromTheOverlaySendsLiveInkThenItsFinalObjectUnderOneId)
{
    start();
    overlay->resize(1000, 1000);
    // View and video have the same size, so a view position divided by 1000 is the stored
    // fraction.
    service.onVideoSizeChanged(1000, 1000);
    service.setTool(AnnotationTool::pen);
    const auto send = [&](QEvent::Type type, QPointF p) {
        QMouseEvent event(type, p, p, p, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &event);
    };
    send(QEvent::MouseButtonPress, {100, 100});
    // The press gives the first point and the ten moves, from x 110 to 200, give the rest.
    for (int i = 1; i <= 10; ++i)
        send(QEvent::MouseMove, {100.0 + 10 * i, 100});
    send(QEvent::MouseButtonRelease, {200, 100});
    // One live send and one final object. Virtual time stands still here, so after the live send
    // at 8 points the throttle does not open again before the release.
    ASSERT_EQ(transport->sentOps(), (QStringList {"obj.upsert", "obj.upsert"}));
    const Json live = transport->sentJson(0), final = transport->sentJson(1);
    EXPECT_EQ(live.at("data").at("id"), "mac-7-a1");
    EXPECT_EQ(live.at("data").at("pts").size(), 8u);
    EXPECT_EQ(final.at("data").at("id"), "mac-7-a1");
    // The release falls on the last move's position and adds no point: 1 + 10 = 11.
    EXPECT_EQ(final.at("data").at("pts").size(), 11u);
    EXPECT_EQ(final.at("data").at("kind"), "pen");
    // Live and final events share one id, so receivers replace the unfinished stroke with the
    // finished one. On this side the canvas holds one object and the history one entry.
    EXPECT_EQ(ids(service.objects()), QStringList {"mac-7-a1"});
    EXPECT_EQ(service.undoDepth(), 1u);
}
