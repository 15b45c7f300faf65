#pragma once

#include "platform/base/Clock.h"
#include "tools/devserver/ClassSessions.h"
#include "tools/devserver/DemoAccounts.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/DemoReplays.h"
#include "tools/net/HttpServer.h"

namespace qv::devserver {

// The service's to-do lessons of the demo class for the account of the bearer token: for the
// teacher and the student each the live demo class in state 1, a finished lesson in state 2 (the
// student's can be rated, the teacher's waits for the student) and a completed one with its star
// text in state 3. Entering the demo class answers with its seat for that account. Once the demo
// class has ended it is a finished lesson (state 2, the student's to rate) and its entry is refused.
// A lesson rated (from the lists or at the class's end) keeps its state, can no longer be rated and
// carries the rating's text as its star text.
class DemoLessons {
public:
    using Request = net::HttpServerRequest;
    using Response = net::HttpServerResponse;

    static constexpr const char *kDemoLessonId = demo::kClassLessonId;
    static constexpr const char *kFinishedLessonId = demo::kSecondLessonId;
    static constexpr const char *kCompletedLessonId = demo::kFirstLessonId;

    DemoLessons(Clock &clock, const DemoAccounts &accounts, const ClassSessions &classes, const DemoReplays &replays);

    // POST /api/v1/lessons: {"meetingToken", "state", "page", "limit"} -> {"list": [...], "total"}.
    Response list(const Request &request) const;
    // POST /api/v1/lessons/enter: {"meetingToken", "lessonId", "startAt", "endAt"} -> the seat.
    Response enter(const Request &request) const;

private:
    std::int64_t nowSeconds() const { return clock_.nowMs() / 1000; }

    bool demoClassEnded() const;

    Clock &clock_;
    const DemoAccounts &accounts_;
    const ClassSessions &classes_;
    const DemoReplays &replays_;
};

} // namespace qv::devserver
