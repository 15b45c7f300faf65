/*
 * Checks what the error reporter leaves in its on-disk queue: which reports become event files,
 * which only raise the count of an earlier one, and which go into a storm aggregate or are
 * ignored. A test may first lay down event and rate-state files, then starts the reporter, reports
 * from one or more threads, drains, and reads the JSON files, rate state and log back through the
 * harness. Time comes from the harness's own clock, so windows and limits can be met to the
 * millisecond. Files meant to test what the reporter takes over must be written before start.
 */
#include "app/Diagnostics/ErrorReporterLogic.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"

#include <unistd.h>

#include <thread>

namespace {

using qv::json::Json;
using namespace std::chrono_literals;

// Distinct fingerprints need distinct words: digits are noise to the fingerprint.
QString word(int n)
{
    QString w;
    // Writes n in base 26 with the lowest digit first, so different numbers give different words:
    // 0 is "a", 25 is "z", 26 is "ab" and 60 is "ic". The loop checks at its end because 0 must
    // still give one letter.
    do {
        w += QChar(u'a' + n % 26);
        n /= 26;
    } while (n > 0);
    return w;
}

// Searches by content because a reported event's file is named after an id the test does not know
// beforehand. An event without a message compares as empty text, and the copies come back in
// file-name order, not in order of time.
std::vector<Json> byMessage(const std::map<QString, Json> &files, const QString &message)
{
    std::vector<Json> found;
    for (const auto &[name, event] : files)
        if (event.value("message", "") == message.toStdString())
            found.push_back(event);
    return found;
}

// googletest builds a new fixture for each test, so every test has its own harness and may write
// queue files before it calls start.
class ErrorReporterTest : public ::testing::Test {
protected:
    qv::test::ErrorReporterHarness h;
};

// Compares the complete event, so a field that is added, lost or renamed fails here and the
// expected object has to change with it.
TEST_F(ErrorReporterTest, WritesOneCleanedEventWithTheProcessAndClassContext)
{
    h.start();
    // Read before the clock moves: the event must carry the time of the start, not that of the
    // report.
    const std::int64_t startedAt = h.time.nowMs();
    // Room, uid and role are past their limits: 70 letters are cut to 64, 5000000000 becomes
    // 2147483647, and the 20-character role keeps its first 16, PARTICIPANT-OBSE.
    h.reporter->enterClass(QString(70, u'r'), QStringLiteral("session-1"), 5'000'000'000,
                           QStringLiteral("PARTICIPANT-OBSERVER"));
    // start and enterClass ran at the same time on this clock, so 90 s is expected both as session
    // uptime and as class time.
    h.time.advance(90s);
    // The page loses its outer spaces and its query. The pid and sessionStartedAt given here must
    // be replaced by the reporter's own values, while n passes through unchanged.
    h.reporter->report(ErrorCategory::media, QStringLiteral("Camera 3 failed for 13812345678"),
                       QStringLiteral("CameraError"), QStringLiteral(" classroom?token=abc "),
                       Json {{"pid", 1}, {"sessionStartedAt", 2}, {"phone", "13812345678"}, {"n", 5}});
    h.drain();

    auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    const auto &[name, event] = *files.begin();
    // The reporter makes the id, so the expected object borrows it from the event. What is checked
    // is that it is lower case and that the file name is the id plus .json.
    const std::string id = event["clientReportId"];
    EXPECT_EQ(name, QString::fromStdString(id) + QStringLiteral(".json"));
    EXPECT_EQ(QString::fromStdString(id), QString::fromStdString(id).toLower());
    // Only the phone number is replaced. The 3 stays: digits are ignored for the fingerprint but
    // kept in the stored message.
    const QString message = QStringLiteral("Camera 3 failed for [redacted-phone]");
    // The fingerprint is computed from the cleaned message and page, not from the raw arguments,
    // so two reports that differ only in the page's query share one.
    const Json expected {
        {"clientReportId", id},
        {"occurredAt", h.time.nowMs()},
        {"kind", "error"},
        {"category", "media"},
        {"exceptionType", "CameraError"},
        {"message", message.toStdString()},
        {"stack", ""},
        {"thread", "main"},
        {"page", "classroom"},
        {"context", {{"pid", ::getpid()}, {"sessionStartedAt", startedAt}, {"phone", "[redacted-phone]"}, {"n", 5}}},
        {"sessionUptimeSecs", 90},
        {"duringClass", true},
        {"classElapsedSecs", 90},
        {"roomId", std::string(64, 'r')},
        {"sessionId", "session-1"},
        {"uid", 2147483647},
        {"role", "PARTICIPANT-OBSE"},
        {"eventCount", 1},
        {"fingerprint",
         ErrorReporterLogic::fingerprint(QStringLiteral("macos"), ErrorCategory::media, QStringLiteral("CameraError"),
                                         message, QString(), QStringLiteral("classroom"))
             .toStdString()},
        {"attempts", 0},
        {"lastSeenAt", h.time.nowMs()},
    };
    EXPECT_EQ(event, expected);

    h.reporter->leaveClass();
    // Reports from a second thread, joined before the drain so that its report has been handed
    // over, to show that the thread field follows the calling thread.
    std::thread([&] {
        h.reporter->report(ErrorCategory::network, QStringLiteral("Heartbeat lost"), QStringLiteral("Timeout"),
                           QStringLiteral("classroom"));
    }).join();
    h.drain();
    const auto outside = byMessage(h.files(), QStringLiteral("Heartbeat lost"));
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0]["thread"], "background");
    // After leaveClass the class fields go back to false, zero and empty text instead of keeping
    // the values of the last class.
    EXPECT_EQ(outside[0]["duringClass"], false);
    EXPECT_EQ(outside[0]["classElapsedSecs"], 0);
    EXPECT_EQ(outside[0]["roomId"], "");
    EXPECT_EQ(outside[0]["sessionId"], "");
    EXPECT_EQ(outside[0]["uid"], 0);
    EXPECT_EQ(outside[0]["role"], "");
    // The two events have different fingerprints, so each was admitted and took one place in the
    // hourly limit.
    EXPECT_EQ(h.rateState()["eventTimes"].size(), 2u);
}

TEST_F(ErrorReporterTest, FoldsRepeatsIntoTheQueuedEventUntilTenMinutesPass)
{
    h.start();
    // Drains after each report so that it is handled before the clock moves on.
    const auto report = [&](const char *message) {
        h.reporter->report(ErrorCategory::join, QString::fromUtf8(message), QStringLiteral("JoinFailed"),
                           QStringLiteral("home"));
        h.drain();
    };
    report("Join failed with 500");
    h.time.advance(1000ms);
    // Letter case, runs of spaces and digits make no difference to the fingerprint, so this is the
    // same failure as the first.
    report("join FAILED   with 502");
    auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second["eventCount"], 2);
    EXPECT_EQ(files.begin()->second["lastSeenAt"], h.time.nowMs());
    // The file keeps the text of the first sighting; a repeat updates the count and the time last
    // seen.
    EXPECT_EQ(files.begin()->second["message"], "Join failed with 500");

    // The ten minutes run from the last sighting, not the first: this report comes 600999 ms after
    // the first but 599999 ms after the second, so it still folds.
    h.time.advance(599999ms);
    report("Join failed with 503");
    ASSERT_EQ(h.files().size(), 1u);
    EXPECT_EQ(h.files().begin()->second["eventCount"], 3);

    // Exactly 600000 ms after the last sighting the window is over, so the limit itself counts as
    // outside and a second file appears.
    h.time.advance(600000ms);
    report("Join failed with 504");
    files = h.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(byMessage(files, QStringLiteral("Join failed with 504")).at(0)["eventCount"], 1);
    EXPECT_EQ(h.rateState()["eventTimes"].size(), 2u); // repeats are not admissions
}

// More repeats than the hourly cap admits: none of them is an admission.
TEST_F(ErrorReporterTest, RepeatsMakeOneFileAndOneAdmission)
{
    h.start();
    // The messages differ only in the number, so all 200 share one fingerprint: the first is
    // admitted and the other 199 raise its count to 200.
    for (int i = 0; i < 200; ++i)
        h.reporter->report(ErrorCategory::media, QStringLiteral("Frame %1 dropped").arg(i), QStringLiteral("Decode"),
                           QStringLiteral("room"));
    h.drain();
    const auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second["eventCount"], 200);
    EXPECT_EQ(h.rateState()["eventTimes"].size(), 1u);
}

// Two limits work together: 60 new events are admitted in an hour, but at most 50 files stay in
// the queue. Removing a file does not give its admission back, so after 60 reports the hour is
// used up although only 50 files remain.
TEST_F(ErrorReporterTest, NewEventsBeyondSixtyAnHourFoldIntoOneStormAggregate)
{
    h.start();
    // Each n gives another word and so another fingerprint. The page goes into the fingerprint
    // too, which matters for the repeat of report 60 below.
    const auto report = [&](int n, const QString &page = QStringLiteral("home")) {
        h.reporter->report(ErrorCategory::ui, QStringLiteral("failure ") + word(n), QStringLiteral("UiError"), page);
    };
    for (int i = 0; i < 60; ++i)
        report(i);
    h.drain();
    EXPECT_EQ(h.files().size(), 50u); // the queue keeps the newest 50
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 待传队列超限(入队),丢最旧 ")));

    // Moves the clock so that the aggregate is newer than the 60 events and is not itself the
    // oldest when the queue is trimmed back to 50.
    h.time.advance(1000ms);
    report(60, QStringLiteral("lesson?x=1"));
    h.drain();
    auto files = h.files();
    EXPECT_EQ(files.size(), 50u); // the aggregate pushed out one more old event
    // The aggregate takes the page of the report that opened it, lesson, but not its category,
    // type or message, so the 61st failure cannot be found under its own text.
    const auto storm = byMessage(files, QStringLiteral("错误上报频率超过上限(60 条/小时),已折叠为聚合记录"));
    ASSERT_EQ(storm.size(), 1u);
    EXPECT_EQ(storm[0]["exceptionType"], "ErrorStorm");
    EXPECT_EQ(storm[0]["category"], "other");
    EXPECT_EQ(storm[0]["thread"], "background");
    EXPECT_EQ(storm[0]["page"], "lesson");
    EXPECT_EQ(storm[0]["context"], (Json {{"suppressed", "hourly_limit"}}));
    EXPECT_EQ(storm[0]["eventCount"], 1);
    EXPECT_TRUE(byMessage(files, QStringLiteral("failure ") + word(60)).empty());
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 本小时报错已达上限,折叠为错误风暴聚合 ")));

    h.time.advance(1000ms);
    // 61 and 62 raise the aggregate from 1 to 3. The last call has the same page as lesson?x=1
    // once that is cleaned, so it matches the earlier report 60 and is ignored within the window;
    // that is why the count is 3 and not 4.
    report(61);
    report(62);
    // A repeat of a report that went into the aggregate has no file of its own to fold into.
    report(60, QStringLiteral("lesson"));
    h.drain();
    files = h.files();
    EXPECT_EQ(files.size(), 50u);
    const auto after = byMessage(files, QStringLiteral("错误上报频率超过上限(60 条/小时),已折叠为聚合记录"));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["eventCount"], 3);
    EXPECT_EQ(after[0]["lastSeenAt"], h.time.nowMs());
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 同指纹事件已出队,窗口内忽略重复 ")));
    // Neither the aggregate nor the reports it absorbs count as admissions, so the list stays at
    // 60.
    EXPECT_EQ(h.rateState()["eventTimes"].size(), 60u);
}

TEST_F(ErrorReporterTest, BusinessFailuresSkipExpectedCodes)
{
    h.start();
    // Codes 0 and 30011 count as expected results and must leave no file at all.
    h.reporter->reportBusinessFailure(0, QStringLiteral("ok"), ErrorCategory::network, QStringLiteral("home"));
    h.reporter->reportBusinessFailure(30011, QStringLiteral("课程未开始"), ErrorCategory::join, QStringLiteral("home"));
    h.drain();
    EXPECT_TRUE(h.files().empty());

    h.reporter->reportBusinessFailure(40001, QStringLiteral("服务器开小差"), ErrorCategory::network,
                                      QStringLiteral("home"), Json {{"op", "join"}});
    h.drain();
    const auto files = h.files();
    ASSERT_EQ(files.size(), 1u);
    const Json &event = files.begin()->second;
    EXPECT_EQ(event["exceptionType"], "BusinessError");
    // The code is added to the caller's context next to op and does not replace it.
    EXPECT_EQ(event["context"]["code"], 40001);
    EXPECT_EQ(event["context"]["op"], "join");
}

// What an earlier run left behind must keep counting: queued fingerprints still fold repeats, and
// recorded admissions still use up the hour.
TEST_F(ErrorReporterTest, InstallSeedsFromTheQueueAndClearsDamagedFiles)
{
    const std::int64_t now = h.time.nowMs();
    Json queued = h.event("seeded", now - 60000);
    // Built from the same six values that the first report below produces. With one of them
    // different, that report would open a new file instead of folding.
    queued["fingerprint"] =
        ErrorReporterLogic::fingerprint(QStringLiteral("macos"), ErrorCategory::network, QStringLiteral("Timeout"),
                                        QStringLiteral("Heartbeat failed"), QString(), QStringLiteral("classroom"))
            .toStdString();
    queued["eventCount"] = 7;
    // One second ago is inside the ten-minute window, so the queued event can still take repeats.
    queued["lastSeenAt"] = now - 1000;
    h.writeEvent(queued);
    // Valid JSON that is not an object is treated as damaged, just like text that does not parse.
    // The upper-case extension is matched too, while the .txt file and the hidden file are left
    // alone.
    h.writeFile(QStringLiteral("array.json"), "[1,2]");
    h.writeFile(QStringLiteral("garbage.JSON"), "{not json");
    h.writeFile(QStringLiteral("notes.txt"), "keep me");
    h.writeFile(QStringLiteral(".hidden.json"), "{not json either");
    // 59 admissions within the last hour leave room for exactly one more new event.
    h.writeFile(
        QLatin1String(ErrorEventStore::kRateStateFileName),
        QByteArray::fromStdString(
            Json {{"eventTimes", std::vector<std::int64_t>(59, now - 10)}, {"batchTimes", Json::array()}}.dump()));

    h.start();
    EXPECT_FALSE(QFile::exists(h.path(QStringLiteral("array.json"))));
    EXPECT_FALSE(QFile::exists(h.path(QStringLiteral("garbage.JSON"))));
    EXPECT_TRUE(QFile::exists(h.path(QStringLiteral("notes.txt"))));
    EXPECT_TRUE(QFile::exists(h.path(QStringLiteral(".hidden.json"))));

    // Order matters here: the first report folds, raising 7 to 8 without taking a place, the
    // second takes the last place, and the third goes to the aggregate. Without the seeded
    // fingerprint the first would use up that place and the second would end in the aggregate.
    h.reporter->report(ErrorCategory::network, QStringLiteral("Heartbeat failed"), QStringLiteral("Timeout"),
                       QStringLiteral("classroom"));
    h.reporter->report(ErrorCategory::network, QStringLiteral("the sixtieth"), QStringLiteral("Timeout"),
                       QStringLiteral("classroom"));
    h.reporter->report(ErrorCategory::network, QStringLiteral("one too many"), QStringLiteral("Timeout"),
                       QStringLiteral("classroom"));
    h.drain();
    const auto files = h.files();
    EXPECT_EQ(files.at(QStringLiteral("seeded.json"))["eventCount"], 8);
    EXPECT_EQ(byMessage(files, QStringLiteral("the sixtieth")).size(), 1u);
    EXPECT_TRUE(byMessage(files, QStringLiteral("one too many")).empty());
    EXPECT_EQ(files.size(), 3u); // seeded, the sixtieth, the storm aggregate
}

TEST_F(ErrorReporterTest, InstallDropsTheOldestBeyondTheQueueLimits)
{
    const std::int64_t now = h.time.nowMs();
    // Each event is one millisecond newer than the one before. Trimming goes by this time and not
    // by file name, where e10 would come before e2.
    for (int i = 0; i < 53; ++i)
        h.writeEvent(h.event("e" + std::to_string(i), now - 1000 + i));
    // The oldest of the 54 files, so it goes first. That leaves 53, and e0, e1 and e2 follow to
    // reach 50.
    Json big = h.event("big", now - 5000);
    big["message"] = std::string(2100000, 'm'); // alone over the byte limit
    h.writeEvent(big);
    h.start();
    const auto files = h.files();
    EXPECT_EQ(files.size(), 50u);
    for (const char *gone : {"big.json", "e0.json", "e1.json", "e2.json"})
        EXPECT_FALSE(files.contains(QString::fromUtf8(gone))) << gone;
    EXPECT_TRUE(files.contains(QStringLiteral("e3.json")));
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 待传队列超限(启动收敛),丢最旧 big")));
}

TEST_F(ErrorReporterTest, IdsReadFromFilesNeverLeadOutsideTheQueue)
{
    const std::int64_t now = h.time.nowMs();
    QDir().mkpath(h.dir.filePath(QStringLiteral("elsewhere")));
    // The file that the id below would reach if it were taken as a path from the queue folder.
    QFile victim(h.dir.filePath(QStringLiteral("elsewhere/victim.json")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("{}");
    victim.close();

    // The oldest of 51 files names a path outside the queue as its id; the fold candidate too.
    Json hostile = h.event("hostile", now - 100000);
    hostile["clientReportId"] = "../elsewhere/victim";
    hostile["fingerprint"] =
        ErrorReporterLogic::fingerprint(QStringLiteral("macos"), ErrorCategory::network, QStringLiteral("Timeout"),
                                        QStringLiteral("Heartbeat failed"), QString(), QStringLiteral("classroom"))
            .toStdString();
    // Written with an explicit name because name and id must differ here; writeEvent is given
    // nothing but the event.
    h.writeFile(QStringLiteral("hostile.json"), QByteArray::fromStdString(hostile.dump()));
    // With the file above this makes 50, exactly the limit, so start removes nothing and the next
    // new event forces a removal.
    for (int i = 0; i < 49; ++i)
        h.writeEvent(h.event("e" + std::to_string(i), now - 1000 + i));
    h.start();
    EXPECT_EQ(h.files().size(), 50u);

    h.reporter->report(ErrorCategory::network, QStringLiteral("Heartbeat failed"), QStringLiteral("Timeout"),
                       QStringLiteral("classroom"));
    h.drain();
    // Not folded into the outside file: a new event, and the limit removed the file it measured.
    EXPECT_TRUE(QFile::exists(victim.fileName()));
    EXPECT_FALSE(QFile::exists(h.path(QStringLiteral("hostile.json"))));
    // A count of 1 shows a new event and not a fold, although the fingerprint equals the queued
    // one.
    const auto fresh = byMessage(h.files(), QStringLiteral("Heartbeat failed"));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]["eventCount"], 1);
    EXPECT_EQ(h.files().size(), 50u);
}

TEST_F(ErrorReporterTest, ClampsTimesFromAClockThatJumps)
{
    h.start();
    const std::int64_t startedAt = h.time.nowMs();
    // The wall clock now reads 100 s before the start; the uptime must stop at 0 instead of
    // becoming -100.
    h.time.setWallMs(startedAt - 100000);
    h.reporter->report(ErrorCategory::other, QStringLiteral("clock went back"), QStringLiteral("Clock"),
                       QStringLiteral("home"));
    h.time.setWallMs(5'000'000'000'000);
    h.reporter->report(ErrorCategory::other, QStringLiteral("clock far ahead"), QStringLiteral("Clock"),
                       QStringLiteral("home"));
    h.drain();
    const auto files = h.files();
    const Json back = byMessage(files, QStringLiteral("clock went back")).at(0);
    EXPECT_EQ(back["sessionUptimeSecs"], 0);
    const Json ahead = byMessage(files, QStringLiteral("clock far ahead")).at(0);
    // occurredAt and the uptime are capped, the uptime at 2592000 s or 30 days, but lastSeenAt
    // keeps the raw clock value.
    EXPECT_EQ(ahead["occurredAt"], 4102444800000);
    EXPECT_EQ(ahead["lastSeenAt"], 5'000'000'000'000);
    EXPECT_EQ(ahead["sessionUptimeSecs"], 2592000);
}

// Reports from several threads at once: every report the rules keep is counted exactly once, and
// every file in the queue stays whole.
TEST_F(ErrorReporterTest, AStormFromManyThreadsLosesNothingAndCorruptsNothing)
{
    h.start();
    constexpr int kThreads = 8;
    // Makes perThread reports on each of the 8 threads, with kind(t, i) choosing the word. The
    // threads are joined before the drain, so no report is still on its way when the files are
    // read.
    const auto storm = [&](int perThread, const std::function<int(int, int)> &kind) {
        std::vector<std::thread> threads;
        // t is captured by value because it changes while the threads start. The rest can be
        // references, since every thread is joined before this lambda returns.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    h.reporter->report(ErrorCategory::network, QStringLiteral("storm kind ") + word(kind(t, i)),
                                       QStringLiteral("Storm"), QStringLiteral("room"), Json {{"thread", t}, {"i", i}});
            });
        for (auto &thread : threads)
            thread.join();
        h.drain();
    };

    // 40 kinds, each reported 10 times from different threads.
    storm(50, [](int t, int i) { return (t * 50 + i) % 40; });
    // t * 50 + i takes each value from 0 to 399 once, and 400 reports over 40 kinds give 10 each.
    auto files = h.files();
    ASSERT_EQ(files.size(), 40u);
    for (int k = 0; k < 40; ++k) {
        const auto found = byMessage(files, QStringLiteral("storm kind ") + word(k));
        ASSERT_EQ(found.size(), 1u) << k;
        EXPECT_EQ(found[0]["eventCount"], 10) << k;
    }

    // 40 new kinds: 20 fit the hourly cap, 20 go into the aggregate, and the queue keeps 50 files.
    h.time.advance(1000ms);
    // t * 5 + i runs from 0 to 39, so the words for 100 to 139 are all new. 40 old files, 20 new
    // ones and the aggregate make 61; trimming to 50 takes the 11 oldest and leaves 29 old ones.
    storm(5, [](int t, int i) { return 100 + t * 5 + i; });
    files = h.files();
    EXPECT_EQ(files.size(), 50u);
    int newKinds = 0;
    int oldKinds = 0;
    std::int64_t aggregated = 0;
    for (const auto &[name, event] : files) {
        ASSERT_TRUE(event.is_object()) << name.toStdString();
        // Tested before the time, because the aggregate was also created at the current time and
        // would otherwise count as a new kind.
        if (event["exceptionType"] == "ErrorStorm")
            aggregated = event["eventCount"];
        else if (event["occurredAt"] == h.time.nowMs())
            ++newKinds;
        else
            ++oldKinds;
    }
    EXPECT_EQ(newKinds, 20);
    EXPECT_EQ(aggregated, 20);
    EXPECT_EQ(oldKinds, 29);
    // Nothing but whole event files and the rate state: no temporaries left behind.
    EXPECT_EQ(QDir(h.root()).entryList(QDir::Files | QDir::Hidden).size(), 51);
}

} // namespace
