/*
 * Reports the rating window's control positions and state as printed lines. The call that finds
 * the window exposed prints nothing itself: it ties the model's signals to a single-shot timer and
 * to direct prints. Score and tag lines go out as their signal fires, while positions wait for the
 * timer and so come after them.
 */
#include "tests/programs/RatingWindowProbe.h"

#include "app/Classroom/LessonRatingButton.h"
#include "app/Classroom/LessonRatingCommentEditor.h"
#include "app/Classroom/LessonRatingRootView.h"
#include "app/Classroom/LessonRatingSheet.h"
#include "tests/fixtures/ProbeLines.h"

#include <QDialog>
#include <QLayout>
#include <QTimer>
#include <QWindow>

namespace qv::test {
namespace {

// The widget must be a descendant of window for mapTo; a 40x20 one at (100, 50) gives (119, 59).
QString centreIn(const QWidget *widget, const QWidget *window)
{
    return point(widget->mapTo(window, widget->rect().center()));
}

} // namespace

// Stop calling after true: each success adds another timer and more connections, which would
// repeat every line.
bool announceRatingWindow(LessonRatingSheet &sheet)
{
    QDialog *window = sheet.window();
    // Shown is not yet on the screen: until the window manager has mapped the window, a click
    // goes to whatever lies below.
    if (!window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
        return false;
    auto *root = window->findChild<LessonRatingRootView *>();
    auto *settle = new QTimer(root);
    settle->setSingleShot(true);
    settle->setInterval(100);
    QObject::connect(settle, &QTimer::timeout, root, [window, root, placements = 0]() mutable {
        // Applies a pending layout first, so the centres are not stale.
        window->layout()->activate();
        for (std::size_t i = 0; i < root->scoreCards().size(); ++i)
            say(QStringLiteral("at card%1 ").arg(i + 1) + centreIn(root->scoreCards()[i], window));
        // Chips count from 0, cards from 1.
        for (std::size_t i = 0; i < root->tagChips().size(); ++i)
            say(QStringLiteral("at chip%1 ").arg(i) + centreIn(root->tagChips()[i], window));
        say(QStringLiteral("at editor ") + centreIn(root->commentEditor(), window));
        say(QStringLiteral("at close ") + centreIn(root->closeButton(), window));
        say(QStringLiteral("at submit ") + centreIn(root->submitButton(), window));
        say(QStringLiteral("placed %1").arg(placements++));
    });
    settle->start();
    LessonRatingModel &model = sheet.model();
    // A change restarts the running timer: changes at 0 and 60 ms give one placement, at about 160
    // ms.
    for (const auto change : {&LessonRatingModel::scoreChanged, &LessonRatingModel::selectedTagsChanged,
                              &LessonRatingModel::commentChanged, &LessonRatingModel::footerMessageChanged})
        QObject::connect(&model, change, settle, qOverload<>(&QTimer::start));
    QObject::connect(&model, &LessonRatingModel::selectedTagsChanged, root, [&model] {
        QStringList tags = model.selectedTags().values();
        // Sorted so that the line does not depend on the container's order.
        tags.sort();
        say(QStringLiteral("tags ") + tags.join(u','));
    });
    QObject::connect(&model, &LessonRatingModel::scoreChanged, root,
                     [&model] { say(QStringLiteral("score %1").arg(model.score())); });
    return true;
}

} // namespace qv::test
