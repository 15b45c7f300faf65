#pragma once

#include "app/Classroom/LessonRatingDraft.h"
#include "app/Classroom/LessonRatingTags.h"
#include "app/Meeting/LessonRatingApi.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace qv {
class Scheduler;
}

// The state and rules behind the rating window: one score, tags from the list offered for it, a
// comment, and one submission at a time. Every published field and derived value has a getter and
// a changed signal, emitted on the main thread after the change.
class LessonRatingModel final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxCommentCharacters = 500;
    static constexpr std::chrono::milliseconds kCloseAfterSubmit {1200};

    struct Config {
        QString roomId;
        QString participantId;
        std::optional<std::int64_t> uid;
        QString hostName;
        QString skuName; // the lesson's product or room name
        QString lessonId;
        std::int64_t startTime = 0; // seconds since 1970: the scheduled start and end, and when it ended
        std::int64_t endTime = 0;
        std::int64_t endedAt = 0;
        QString meetingAccount; // the meeting account token, empty when none
        QString sessionId;
    };
    // The caller's values to start from; out-of-range ones are replaced by the rules of the model.
    struct Initial {
        std::int64_t score = 2;
        QStringList tags;
        QString comment;
    };
    struct Environment {
        const LessonRatingApi &api;
        qv::Scheduler &scheduler;
    };

    LessonRatingModel(Environment environment, Config config, const Initial &initial, QObject *parent = nullptr);

    const Config &config() const { return config_; }
    std::int64_t score() const { return score_; }
    const QSet<QString> &selectedTags() const { return selectedTags_; }
    const QString &comment() const { return comment_; }
    bool submitting() const { return submitting_; }
    bool submitted() const { return submitted_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    bool closed() const { return closed_; }

    bool canSubmit() const;
    QString submitTitle() const;
    std::optional<QString> footerMessage() const;
    const QStringList &offeredTags() const;

    void select(std::int64_t score);
    void toggleTag(const QString &tag);
    // The editor's text as typed; the view clamps it right after.
    void setComment(const QString &comment);
    void clampComment();
    void submit();
    // The close-once rule: sets `closed` and calls the close action, the first time only.
    void closeOnce();

    std::function<void(const LessonRatingDraft &)> onSubmitted;
    std::function<void(const QString &)> onFailed;
    std::function<void()> onClose;

signals:
    void scoreChanged();
    void selectedTagsChanged();
    void commentChanged();
    void submittingChanged();
    void submittedChanged();
    void errorTextChanged();
    void canSubmitChanged();
    void submitTitleChanged();
    void footerMessageChanged();

private:
    // Applies a change and then emits the signal of every field and derived value it changed.
    void change(const std::function<void()> &apply);
    void finish(const QStringList &tags, const QString &comment, qv::Result<void, LessonRatingError> result);

    Environment environment_;
    Config config_;
    std::int64_t score_ = 2;
    QSet<QString> selectedTags_;
    QString comment_;
    bool submitting_ = false;
    bool submitted_ = false;
    std::optional<QString> errorText_;
    bool closed_ = false;
};
