#pragma once

#include "app/Classroom/LessonRatingModel.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// The rating window: an application-modal dialog over a LessonRatingRootView, run with exec on
// the main thread. One sheet is `active` at a time; it keeps itself alive while its window is up
// and is released when the window closes, with its model and everything chosen in it.
class LessonRatingSheet final : public QObject, public std::enable_shared_from_this<LessonRatingSheet> {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kMinHeight = 420;
    static constexpr int kMaxHeight = 720;
    static constexpr int kScreenMargin = 80;

    struct Presentation {
        QString roomId;
        QString participantId;
        std::optional<std::int64_t> uid;
        QString hostName;
        QString skuName;
        QString lessonId;
        std::int64_t startTime = 0;
        std::int64_t endTime = 0;
        std::int64_t endedAt = 0;
        std::int64_t initialScore = 2;
        QStringList initialTags;
        QString initialComment;
        QString meetingToken;
        QString sessionId;
        std::function<void(const LessonRatingDraft &)> onSubmitted;
        std::function<void(const QString &)> onFailed;
    };
    using Environment = LessonRatingModel::Environment;
    static Environment liveEnvironment();

    LessonRatingSheet(std::unique_ptr<LessonRatingModel> model);
    ~LessonRatingSheet() override;

    // Builds the model and the sheet, makes it `active`, and runs its window on the main loop's
    // next turn (from another thread it hops to the main thread first). Callable from any thread.
    static void present(Presentation presentation, Environment environment = liveEnvironment());
    static LessonRatingSheet *active();
    // Whether the active sheet rates the lesson of `roomId` and `lessonId`: its window is up, or
    // comes up on the loop's next turn.
    static bool rates(const QString &roomId, const QString &lessonId);

    LessonRatingModel &model() { return *model_; }
    // The dialog while it is up.
    QDialog *window() const { return window_; }

    // Shows the window modally and returns when it has closed.
    void run();
    // Ends the modal session; leaves the model's close-once state alone.
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<LessonRatingModel> model_;
    QPointer<QDialog> window_;
};
