#pragma once

#include "app/Classroom/LessonRatingModel.h"
#include "app/Meeting/LessonRatingApi.h"
#include "app/Meeting/ReplayApi.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <memory>

namespace qv::test {

// The rating's real parts around a scripted business server: the replay client over real HTTP,
// a private error reporter, a fixed device identifier, and virtual time for the close after success.
class LessonRatingHarness {
public:
    using Json = json::Json;
    static inline const QString kDeviceId = QStringLiteral("DEVICE-0123456789ABCDEF");

    LessonRatingHarness()
    {
        errors.start();
        api.emplace(replay, *errors.reporter, [] { return kDeviceId; });
    }

    static LessonRatingModel::Config config()
    {
        return {QStringLiteral("room-9"),
                QStringLiteral("p-1"),
                42,
                QStringLiteral("王老师"),
                QStringLiteral("数学课"),
                QStringLiteral("lesson-3"),
                1'767'000'000,
                1'767'002'700,
                1'767'002'800,
                QString(),
                QStringLiteral("s-7")};
    }

    std::unique_ptr<LessonRatingModel> model(LessonRatingModel::Config c = config(),
                                             const LessonRatingModel::Initial &initial = {})
    {
        return std::make_unique<LessonRatingModel>(environment(), std::move(c), initial);
    }
    LessonRatingModel::Environment environment() { return {*api, time}; }

    // The next rating call gets this reply.
    void answer(HttpFixture::Reply reply) { http.on("POST", "/api/v1/ratings", std::move(reply)); }
    void answerOk() { answer(HttpFixture::Reply::json(200, {{"code", 0}, {"message", "ok"}, {"data", nullptr}})); }

    // The body of the last rating call received.
    Json lastBody() const
    {
        const auto requests = http.requests();
        if (requests.empty())
            return Json();
        const auto body = requests.back().jsonBody();
        return body ? *body : Json();
    }

    // Submits and waits until the model has its answer.
    void submitAndWait(LessonRatingModel &m)
    {
        m.submit();
        EXPECT_TRUE(waitUntil([&] { return !m.submitting(); }));
    }

    // The queued error events after the reporter has written them.
    std::vector<Json> reports()
    {
        errors.drain();
        std::vector<Json> result;
        for (const auto &[name, event] : errors.files())
            result.push_back(event);
        return result;
    }

    HttpFixture http;
    ReplayApi replay {Services::live(), http.baseUrl()};
    ErrorReporterHarness errors;
    std::optional<LessonRatingApi> api;
    VirtualTime time;
};

} // namespace qv::test
