/*
 * Opens a modal rating window from any thread and holds its sheet alive until the window is gone.
 * present() builds the model, stores the sheet in activeSheet() and leaves run() to the event
 * loop. run() then blocks in exec() until the model's onClose, Escape or the window's own close
 * button ends the dialog, and afterwards undoes its wiring. active() and rates() read the stored
 * pointer, which is null when no rating is pending or showing.
 */
#include "app/Classroom/LessonRatingSheet.h"

#include "app/Classroom/LessonRatingRootView.h"
#include "app/Classroom/LessonRatingTheme.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

std::shared_ptr<LessonRatingSheet> &activeSheet()
{
    static std::shared_ptr<LessonRatingSheet> sheet;
    return sheet;
}

// The available height less the margin, held between the two limits: 768 gives 688, 1080 gives
// 1000 and is cut to 720, and 480 gives 400 and is raised to 420. Without a screen the maximum is
// used.
int windowHeight()
{
    const QScreen *screen = quorvaneDesktopScreen();
    if (!screen)
        return LessonRatingSheet::kMaxHeight;
    return std::clamp(screen->availableGeometry().height() - LessonRatingSheet::kScreenMargin,
                      LessonRatingSheet::kMinHeight, LessonRatingSheet::kMaxHeight);
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, LessonRatingTheme::background);
    palette.setColor(QPalette::Base, LessonRatingTheme::background);
    palette.setColor(QPalette::WindowText, LessonRatingTheme::ink);
    palette.setColor(QPalette::Text, LessonRatingTheme::ink);
    palette.setColor(QPalette::Button, LessonRatingTheme::background);
    palette.setColor(QPalette::ButtonText, LessonRatingTheme::ink);
    return palette;
}

} // namespace

LessonRatingSheet::Environment LessonRatingSheet::liveEnvironment()
{
    return {LessonRatingApi::shared(), qv::QtScheduler::shared()};
}

LessonRatingSheet::LessonRatingSheet(std::unique_ptr<LessonRatingModel> model)
    : model_(std::move(model))
{}

LessonRatingSheet::~LessonRatingSheet() = default;

void LessonRatingSheet::present(Presentation p, Environment environment)
{
    // The model, the sheet and activeSheet() are touched on the main thread alone, so they need no
    // lock.
    if (QThread::currentThread() != qApp->thread())
        return qv::onMain([p = std::move(p), environment]() mutable { present(std::move(p), environment); });
    auto model = std::make_unique<LessonRatingModel>(
        environment,
        LessonRatingModel::Config {p.roomId, p.participantId, p.uid, p.hostName, p.skuName, p.lessonId, p.startTime,
                                   p.endTime, p.endedAt, p.meetingToken, p.sessionId},
        LessonRatingModel::Initial {p.initialScore, p.initialTags, p.initialComment});
    model->onSubmitted = std::move(p.onSubmitted);
    model->onFailed = std::move(p.onFailed);
    auto sheet = std::make_shared<LessonRatingSheet>(std::move(model));
    activeSheet() = sheet;
    // Queued, so the window starts on the loop's next pass and never inside the caller.
    QMetaObject::invokeMethod(
        qApp, [sheet] { sheet->run(); }, Qt::QueuedConnection);
}

LessonRatingSheet *LessonRatingSheet::active()
{
    return activeSheet().get();
}

bool LessonRatingSheet::rates(const QString &roomId, const QString &lessonId)
{
    const LessonRatingSheet *sheet = active();
    return sheet && sheet->model_->config().roomId == roomId && sheet->model_->config().lessonId == lessonId;
}

void LessonRatingSheet::run()
{
    // A later present() may replace `active` while this window is up; the session keeps its sheet.
    const std::shared_ptr<LessonRatingSheet> self = shared_from_this();
    auto *dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("课程评价"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setPalette(lightPalette());
    dialog->setAutoFillBackground(true);
    dialog->setFixedSize(kWidth, windowHeight());
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LessonRatingRootView(*model_, dialog));
    quorvaneCenterWindowOnDesktop(dialog);

    window_ = dialog;
    // A weak pointer, because the sheet owns the model and the model owns this callback; a shared
    // one would form a cycle.
    model_->onClose = [sheet = std::weak_ptr<LessonRatingSheet>(self)] {
        if (const auto strong = sheet.lock())
            strong->close();
    };
    // Escape is watched for the whole application, as a key monitor would: it closes the window
    // before any widget of it sees the key.
    qApp->installEventFilter(this);
    dialog->exec();
    qApp->removeEventFilter(this);
    model_->onClose = nullptr;
    window_ = nullptr;
    // The root view inside the dialog refers to the model, so it is destroyed here while `self`
    // still keeps the sheet and its model.
    delete dialog;
    if (activeSheet() == self)
        activeSheet().reset();
}

void LessonRatingSheet::close()
{
    // Ends the session only while this dialog is the topmost modal window. With another modal
    // dialog above it the call does nothing, as it does before run() and after it.
    if (window_ && QApplication::activeModalWidget() == window_)
        window_->done(1);
}

bool LessonRatingSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Escape is consumed even when close() finds nothing to end, so no widget of the application
    // receives it while the filter is installed.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
