/*
 * Holds the state of one lesson rating and carries it through editing, sending and closing. State
 * edits after construction run through change, which compares before and after and emits the
 * matching signals. submit sends a snapshot through the API and finish takes the reply: a failure
 * returns to editing with an error, while a success is final and starts a delayed close. While a
 * submission runs or has succeeded, score and tag changes are refused.
 */
#include "app/Classroom/LessonRatingModel.h"

#include "app/Shared/Cards/ReplayCardTexts.h"
#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"
#include "platform/base/StandardStreams.h"
#include "platform/base/Text.h"

#include <QPointer>

namespace {

void systemLog(const QString &line)
{
    qv::writeStandardError(QStringLiteral("Quorvane: ") + line + QLatin1Char('\n'));
}

// ["a", "b"]
QString arrayNotation(const QStringList &tags)
{
    QStringList quoted;
    for (const QString &tag : tags)
        quoted << QLatin1Char('"') + tag + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool validScore(std::int64_t score)
{
    return score >= 1 && score <= 3;
}

} // namespace

// A score outside 1 to 3 becomes 2, so 7 starts as 2, and a long comment is clipped to the limit
// before any view sees it.
LessonRatingModel::LessonRatingModel(Environment environment, Config config, const Initial &initial, QObject *parent)
    : QObject(parent)
    , environment_(environment)
    , config_(std::move(config))
    , score_(validScore(initial.score) ? initial.score : 2)
    , comment_(qv::text::clipGraphemes(initial.comment, kMaxCommentCharacters))
{
    // The tags are matched against the list of the score asked for, before it is corrected.
    const QStringList allowed = lessonRatingAllowedTags(initial.tags, LessonRatingTags::offered(initial.score));
    selectedTags_ = QSet<QString>(allowed.begin(), allowed.end());
}

// At least one tag is required, while an empty comment is accepted.
bool LessonRatingModel::canSubmit() const
{
    return !selectedTags_.isEmpty() && !submitting_ && !submitted_;
}

// The sending title wins over the error; after a failure the retry title stays until the error is
// cleared.
QString LessonRatingModel::submitTitle() const
{
    if (submitting_)
        return QStringLiteral("提交中…");
    return errorText_ ? QStringLiteral("重试") : QStringLiteral("提交评价");
}

std::optional<QString> LessonRatingModel::footerMessage() const
{
    if (submitted_)
        return QStringLiteral("评价已提交，感谢反馈");
    return errorText_;
}

const QStringList &LessonRatingModel::offeredTags() const
{
    return LessonRatingTags::offered(score_);
}

void LessonRatingModel::select(std::int64_t score)
{
    if (!validScore(score) || score == score_ || submitting_ || submitted_)
        return;
    change([&] {
        // The addresses are compared, not the contents: scores that share one list object keep the
        // chosen tags, and moving to another list clears them, so no tag from a list no longer
        // offered can be sent.
        if (&LessonRatingTags::offered(score) != &LessonRatingTags::offered(score_))
            selectedTags_.clear();
        score_ = score;
        errorText_.reset();
    });
}

void LessonRatingModel::toggleTag(const QString &tag)
{
    if (submitting_ || submitted_ || !offeredTags().contains(tag))
        return;
    change([&] {
        // remove returns false when the tag was not selected, and that is the case where it is
        // added.
        if (!selectedTags_.remove(tag))
            selectedTags_.insert(tag);
        errorText_.reset();
    });
}

void LessonRatingModel::setComment(const QString &comment)
{
    // Unlike a score or tag change, this leaves errorText_ standing, so the message and retry
    // title stay while the comment is edited.
    change([&] { comment_ = comment; });
}

void LessonRatingModel::clampComment()
{
    // The limit counts graphemes, so an emoji made of several code units uses up one of the 500.
    if (qv::text::graphemeCount(comment_) > kMaxCommentCharacters)
        change([&] { comment_ = qv::text::clipGraphemes(comment_, kMaxCommentCharacters); });
}

void LessonRatingModel::submit()
{
    if (!canSubmit())
        return;
    // submitting_ is set before the request goes out, so a second click fails canSubmit and sends
    // nothing.
    change([&] {
        submitting_ = true;
        errorText_.reset();
    });
    // The set has no order, so the tags are put back in the order of the offered list before
    // sending.
    const QStringList tags = lessonRatingOrderedTags(selectedTags_, offeredTags());
    const QString comment = comment_;
    systemLog(QStringLiteral("lesson rating 提交 score=%1 tags=%2 comment=%3字 roomId=%4")
                  .arg(score_)
                  .arg(arrayNotation(tags))
                  .arg(qv::text::graphemeCount(comment))
                  .arg(config_.roomId));
    // The callback keeps the tags and comment that were sent, so the draft reports those even if
    // the comment changes meanwhile. The QPointer drops a reply that arrives after the model is
    // destroyed.
    environment_.api.submit({config_.roomId, score_, config_.participantId, config_.uid, config_.hostName,
                             config_.skuName, tags, comment, config_.lessonId, config_.meetingAccount,
                             config_.sessionId},
                            [model = QPointer<LessonRatingModel>(this), tags, comment](auto result) {
                                if (model)
                                    model->finish(tags, comment, std::move(result));
                            });
}

void LessonRatingModel::finish(const QStringList &tags, const QString &comment,
                               qv::Result<void, LessonRatingError> result)
{
    if (!result) {
        const QString text = result.error().text;
        // Both fields move in one change, so no listener sees sending ended without the error in
        // place.
        change([&] {
            submitting_ = false;
            errorText_ = text;
        });
        systemLog(QStringLiteral("lesson rating 提交失败 score=%1 原因=%2").arg(score_).arg(text));
        if (onFailed)
            onFailed(text);
        return;
    }
    change([&] {
        submitting_ = false;
        submitted_ = true;
    });
    systemLog(QStringLiteral("lesson rating 提交成功 score=%1 roomId=%2").arg(score_).arg(config_.roomId));
    if (onSubmitted)
        onSubmitted({score_, tags, comment});
    // The delay of 1200 ms leaves time to read the success message. If the user closes sooner,
    // closeOnce ignores this later call.
    environment_.scheduler.after(kCloseAfterSubmit, qv::mainExecutor(), [model = QPointer<LessonRatingModel>(this)] {
        if (model)
            model->closeOnce();
    });
}

void LessonRatingModel::closeOnce()
{
    if (closed_)
        return;
    // The flag is set before the action runs, so a call to closeOnce from inside onClose returns
    // at once.
    closed_ = true;
    if (onClose)
        onClose();
}

// Signals go out after apply has finished, so a listener reads the new state in full. Derived
// values are compared as well: choosing the first tag emits selectedTagsChanged and
// canSubmitChanged, while a change that alters nothing emits no signal.
void LessonRatingModel::change(const std::function<void()> &apply)
{
    const auto score = score_;
    const auto tags = selectedTags_;
    const auto comment = comment_;
    const bool submitting = submitting_;
    const bool submitted = submitted_;
    const auto errorText = errorText_;
    const bool canSubmitBefore = canSubmit();
    const QString title = submitTitle();
    const auto footer = footerMessage();
    apply();
    if (score != score_)
        emit scoreChanged();
    if (tags != selectedTags_)
        emit selectedTagsChanged();
    if (comment != comment_)
        emit commentChanged();
    if (submitting != submitting_)
        emit submittingChanged();
    if (submitted != submitted_)
        emit submittedChanged();
    if (errorText != errorText_)
        emit errorTextChanged();
    if (canSubmitBefore != canSubmit())
        emit canSubmitChanged();
    if (title != submitTitle())
        emit submitTitleChanged();
    if (footer != footerMessage())
        emit footerMessageChanged();
}
