/*
 * Runs a home window with its real lists against a scripted server and records, as plain strings,
 * the calls that would lead out of it. Constructing ListsHarness installs the page hooks and the
 * server's answers; open() then signs in, opens the window and waits for the start-up lists. The
 * part accessors go through a pointer that is set when the hooks are made, so they may be used
 * only after that. Tests then read the recorded calls and the request bodies to see what an action
 * caused.
 */
#pragma once

#include "app/Home/HomePages.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeMeetingCreatePart.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeSideColumnPart.h"
#include "app/Home/ViewController/HomeTodoPart.h"
#include "tests/app/Home/HomeHarness.h"

namespace qv::test {

// The home view's real lists and meetings, with the roads they hand over to recorded by name.
class RecordingPages final : public HomePages {
public:
    // Keeps a reference, so the list must outlive this object.
    explicit RecordingPages(QStringList &calls)
        : calls_(calls)
    {}
    // Each entry is the method's name followed by its arguments, separated by single spaces; the
    // view is left out.
    void openMeetingOrClass(HomeViewController &, const QString &no) override { calls_ << "openMeetingOrClass " + no; }
    void openMeetingWindow(HomeViewController &, const QString &no, const QString &name) override
    {
        calls_ << "openMeetingWindow " + no + " " + name;
    }
    void openMeetingReplay(HomeViewController &, const QString &no, const QString &url) override
    {
        calls_ << "openMeetingReplay " + no + " " + url;
    }
    void enterWithResolved(HomeViewController &, const json::Json &data, const QString &hostName,
                           const QString &participantName, const QString &roomName) override
    {
        // Of the data only roomId is recorded. When it can't be read as a string it counts as
        // empty, which leaves two spaces in a row in the entry.
        calls_ << "enterWithResolved " + json::qstring(data, "roomId").value_or(QString()) + " " + hostName + " " +
                      participantName + " " + roomName;
    }
    void refreshReplay(HomeViewController &) override { calls_ << QStringLiteral("refreshReplay"); }

private:
    QStringList &calls_;
};

// The lessons of the scripted server by state: one upcoming, one to rate (also in the side
// column), none completed.
inline json::Json lessonsReply(std::int64_t state)
{
    // Starting from an explicit array makes a state without lessons answer with an empty list and
    // not with null.
    json::Json list = json::Json::array();
    // The times are 2700 seconds apart, a 45 minute lesson.
    if (state == 1)
        list.push_back({{"id", "L1"},
                        {"state", 1},
                        {"skuName", "古诗词"},
                        {"hostName", "王老师"},
                        {"participantName", "小明"},
                        {"roomId", "R1"},
                        {"startTs", 1'700'000'000},
                        {"endTs", 1'700'002'700}});
    if (state == 2)
        list.push_back({{"id", "L2"},
                        {"state", 2},
                        {"skuName", "一次函数"},
                        {"canRate", true},
                        {"roomId", "R1"},
                        {"hostName", "王老师"},
                        {"startTs", 1'699'900'000},
                        {"endTs", 1'699'902'700}});
    return envelope({{"list", list}});
}

// A home view over a scripted business server that answers the lists of a signed-in account.
struct ListsHarness {
    HomeHarness h;
    QStringList calls;
    // Not owned: the object belongs to whoever takes the hooks, and this stays null until
    // makeHooks has run.
    RecordingPages *pages = nullptr;

    ListsHarness()
    {
        // Both pointers lead back into this object, so it must stay where it was built: a copy or
        // a move would leave the hook writing to the old one.
        h.makeHooks = [this] {
            auto made = std::make_unique<RecordingPages>(calls);
            // Taken before the unique_ptr is handed over, since it can't be reached from here
            // afterwards.
            pages = made.get();
            return made;
        };
        // Read once, in seconds, from the harness's clock and captured by value, so the schedule
        // item keeps its start even when that clock moves on.
        const std::int64_t now = h.time().nowMs() / 1000;
        h.server().setFallback([now](const net::HttpServerRequest &request) {
            const QByteArray path = request.path;
            // The state in the request body picks the lessons; a body without one counts as 0 and
            // gets an empty list.
            if (path == "/api/v1/lessons")
                return HttpFixture::Reply::json(200, lessonsReply(json::int64(bodyOf(request), "state").value_or(0)));
            if (path == "/api/v1/meeting/auth/me")
                return HttpFixture::Reply::json(200, envelope({{"id", 1}, {"phone", "13800000001"}}));
            if (path == "/api/v1/meeting/portal")
                return HttpFixture::Reply::json(200,
                                                envelope({{"upcoming", json::Json::array()},
                                                          {"hosted", json::Json::array({{{"meetingNo", "123456789"},
                                                                                         {"title", "演示会议"},
                                                                                         {"status", "active"},
                                                                                         {"participantCount", 2}}})},
                                                          {"joined", json::Json::array()},
                                                          {"replays", json::Json::array()}}));
            if (path == "/api/v1/schedule")
                return HttpFixture::Reply::json(200,
                                                envelope({{"items", json::Json::array({{{"kind", "meeting"},
                                                                                        {"title", "演示会议"},
                                                                                        {"startTs", now},
                                                                                        {"live", true},
                                                                                        {"roomNo", "123456789"}}})}}));
            // Any other path succeeds with an empty object, so a request the script doesn't name
            // is not turned into an error.
            return HttpFixture::Reply::json(200, envelope(json::Json::object()));
        });
    }

    // Signed in, the window shown and every list of the start-up in.
    HomeViewController &open()
    {
        // Signing in comes first, so that the window opens for an account that already exists.
        h.signIn();
        HomeViewController &home = h.open();
        // The to-do page holds one lesson and the side column both. The portal's replays are
        // empty, so their arrival can be seen only by the loaded flag, not by a count. A timeout
        // is reported as a failure, but the window is still returned, because a fatal assertion
        // can't be used in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] {
            return todo().todoItems().size() == 1 && side().sideTodoItems().size() == 2 &&
                   !side().sideScheduleItems().empty() && meetingPage().meetingReplaysLoaded();
        }));
        h.settle();
        return home;
    }

    // Dereferences pages without a check, as do the accessors below that go through it; call
    // open() first.
    HomeListParts &parts() { return *pages->listParts(); }
    HomeSideColumnPart &side() { return *parts().side; }
    HomeTodoPart &todo() { return *parts().todo; }
    HomeMeetingPagePart &meetingPage() { return *parts().meetingPage; }
    HomeMeetingCreatePart &create() { return *parts().meetingCreate; }
    // The bodies of the requests to `path`, in order.
    std::vector<json::Json> bodiesTo(const QByteArray &path) const
    {
        std::vector<json::Json> bodies;
        // Goes over every request the server has kept, start-up included, so a test interested in
        // one action should compare with the count before it.
        for (const auto &request : h.account.business.server.requests())
            if (request.path == path)
                bodies.push_back(bodyOf(request));
        return bodies;
    }
    // Waits until every request sent so far has been answered and taken (no timeout left armed
    // beyond the `baseline` of other timers).
    bool idle(std::size_t baseline)
    {
        // Take the baseline from pendingTasks() while nothing is in flight. The match is exact: if
        // another timer starts or ends meanwhile, the count misses the baseline and the wait gives
        // false.
        return waitUntil([&] { return h.time().pendingTasks() == baseline; });
    }
};

} // namespace qv::test
