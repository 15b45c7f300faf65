#pragma once

#include "app/Classroom/ClassroomLaunch.h"
#include "app/Classroom/LessonRatingSheet.h"

#include <functional>

// When and with what a class offers its rating window: to a participant only, once per class,
// with the class's own values, a neutral score of 2 and nothing chosen.
class ClassRatingRule {
public:
    // What the class knows at its end.
    struct ClassValues {
        bool isHost = false;
        bool participantCanRate = false;
        QString roomId;
        QString participantId;
        std::int64_t localUid = 0; // the uid the room gave this client, 0 before the join
        std::int64_t uid = 0;      // the uid of the join answer
        QString hostName;
        QString roomName;
        QString lessonId;
        std::int64_t classStartAt = 0;
        std::int64_t classEndScheduledAt = 0;
        QString loginSessionId;

        // A class launched as `launch`, run in `role`, with the uid its room gave (0 before the join).
        static ClassValues of(const ClassroomLaunch &launch, Quorvane::Role role, std::int64_t localUid);
    };
    using Present = std::function<void(LessonRatingSheet::Presentation)>;

    explicit ClassRatingRule(Present present = [](LessonRatingSheet::Presentation p) {
        LessonRatingSheet::present(std::move(p));
    });

    // endedAt: seconds since 1970.
    void presentClassRating(const ClassValues &values, std::int64_t endedAt);
    bool classRatingPresented() const { return classRatingPresented_; }

private:
    Present present_;
    bool classRatingPresented_ = false;
};
