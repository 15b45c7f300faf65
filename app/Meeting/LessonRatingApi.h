#pragma once

#include "app/Meeting/ReplayApi.h"
#include "platform/base/Result.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class ErrorReporter;

// Why a rating did not reach the server, in the words shown to the user.
struct LessonRatingError {
    QString text;

    static LessonRatingError message(QString text) { return {std::move(text)}; }
    bool operator==(const LessonRatingError &) const = default;
};

// Sends one rating through the replay client's rating call and turns its failures into the user's
// text, reporting each one: business refusals as business failures, everything else as an error
// event.
class LessonRatingApi {
public:
    struct Submission {
        QString roomId;
        std::int64_t score = 0;
        QString participantId;
        std::optional<std::int64_t> uid;
        QString hostName;
        QString skuName;
        QStringList tags;
        QString comment;
        QString lessonId;
        QString meetingToken; // a meeting account's token; without one the device identifies the rater
        QString sessionId;
    };
    using Completion = std::function<void(qv::Result<void, LessonRatingError>)>;

    LessonRatingApi(const ReplayApi &api, ErrorReporter &reporter, std::function<QString()> deviceId);
    static LessonRatingApi &shared();

    // The completion runs on the main thread.
    void submit(const Submission &submission, Completion completion) const;

private:
    const ReplayApi &api_;
    ErrorReporter &reporter_;
    std::function<QString()> deviceId_;
};
