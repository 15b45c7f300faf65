// The rating window as a modal session: when it starts, its size and place, and each way it ends
// (Escape, "关闭", the window's close button, the close after success), after which the sheet, its
// window and its model are gone. Runs on the offscreen platform; the steps run inside the window's
// own modal loop.
#include "app/Classroom/LessonRatingSheet.h"

#include "app/Classroom/LessonRatingButton.h"
#include "app/Classroom/LessonRatingRootView.h"
#include "tests/app/Classroom/LessonRatingHarness.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace qv::test;

// No tag is chosen here, so a test that wants to submit must click a chip first.
LessonRatingSheet::Presentation presentation()
{
    LessonRatingSheet::Presentation p;
    p.roomId = QStringLiteral("room-9");
    p.lessonId = QStringLiteral("lesson-3");
    p.hostName = QStringLiteral("王老师");
    p.endedAt = 1'767'002'800;
    p.initialScore = 3;
    return p;
}

// Runs `step` once, inside the modal loop, as soon as a sheet other than `other` shows its window.
void whenShown(std::function<void(LessonRatingSheet &)> step, const LessonRatingSheet *other = nullptr)
{
    // The timer checks every 10 ms and gives up after 500 tries, about five seconds. That is
    // shorter than the ten seconds the tests wait, so a window that does not appear is reported by
    // this failure first.
    auto *poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, tries, other, step = std::move(step)] {
        LessonRatingSheet *sheet = LessonRatingSheet::active();
        const bool shown = sheet && sheet != other && sheet->window() && sheet->window()->isVisible();
        if (!shown && ++*tries < 500)
            return;
        // The timer stops before the step runs. A step may turn the event loop itself, and a timer
        // still running would then start the same step a second time. Deletion is deferred because
        // this code runs from the timer's own signal.
        poll->stop();
        poll->deleteLater();
        if (shown)
            step(*sheet);
        else
            ADD_FAILURE() << "the window never showed";
    });
    poll->start(10);
}

LessonRatingRootView *rootOf(LessonRatingSheet &sheet)
{
    return sheet.window()->findChild<LessonRatingRootView *>();
}

// A click in the top-left corner of a button, away from its text.
void clickCorner(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(3, 3));
}

// Presenting only registers the sheet; the window appears once the loop turns. The step is
// therefore queued first, and the wait at the end both opens the window and lets the step run
// inside it.
TEST(LessonRatingSheetTest, OpensOnTheNextTurnAsAModalWindowAndEscapeSendsNothing)
{
    LessonRatingHarness h;
    LessonRatingSheet::present(presentation(), h.environment());
    ASSERT_NE(LessonRatingSheet::active(), nullptr);
    EXPECT_EQ(LessonRatingSheet::active()->window(), nullptr) << "the window waits for the next turn of the loop";

    // A QPointer becomes null when its object is deleted, which is how the end of the test can
    // tell that the window and the model were really released.
    QPointer<QDialog> window;
    QPointer<LessonRatingModel> model;
    whenShown([&](LessonRatingSheet &sheet) {
        window = sheet.window();
        model = &sheet.model();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("课程评价"));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The height is the screen's available height less 80, kept between 420 and 720: 600 gives
        // 520, 480 gives 420 and 1080 gives 720.
        EXPECT_EQ(window->size(), QSize(480, std::clamp(available.height() - 80, 420, 720)));
        EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), window.data());
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMinMaxButtonsHint);
        // Centred by its frame; the platform's decorations may shift the frame a few pixels.
        const QPoint off = window->frameGeometry().center() - available.center();
        EXPECT_LE(std::abs(off.x()), window->frameGeometry().width() - window->width() + 1);
        EXPECT_LE(std::abs(off.y()), window->frameGeometry().height() - window->height() + 1);
        EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::white));

        LessonRatingRootView *root = rootOf(sheet);
        clickCorner(root->tagChips()[0]);
        // The rating could be sent at this point, so the absence of requests at the end is due to
        // Escape and not to a missing tag.
        ASSERT_TRUE(sheet.model().canSubmit());
        // The key goes to a chip, not to the window, so Escape must work while a control inside
        // holds the focus.
        QTest::keyClick(root->tagChips()[0], Qt::Key_Escape);
    });
    ASSERT_TRUE(waitUntil([] { return LessonRatingSheet::active() == nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(window.isNull()) << "the window is released";
    EXPECT_TRUE(model.isNull()) << "the model and its choices are released";
    EXPECT_TRUE(h.http.requests().empty()) << "Escape sends nothing";
}

// Each case leaves by a different route from within the modal loop. Afterwards the window must be
// gone, and the callback and the request must each have happened once if a rating was sent and not
// at all otherwise.
TEST(LessonRatingSheetTest, EveryWayOutEndsTheSessionOnce)
{
    const struct {
        const char *name;
        std::function<void(LessonRatingSheet &, LessonRatingHarness &)> leave;
        bool sent;
    } cases[] = {
        {"关闭", [](LessonRatingSheet &s, LessonRatingHarness &) { clickCorner(rootOf(s)->closeButton()); }, false},
        {"the window's close button", [](LessonRatingSheet &s, LessonRatingHarness &) { s.window()->close(); }, false},
        {"1.2 s after success",
         [](LessonRatingSheet &s, LessonRatingHarness &h) {
             LessonRatingRootView *root = rootOf(s);
             clickCorner(root->tagChips()[1]);
             h.answerOk();
             clickCorner(root->submitButton());
             ASSERT_TRUE(waitUntil([&] { return s.model().submitted(); }));
             EXPECT_EQ(root->footerMessage()->text(), QStringLiteral("评价已提交，感谢反馈"));
             // The close is due 1200 ms after success, so the window must still be up at 1199 and
             // the next millisecond ends it.
             h.time.advance(std::chrono::milliseconds(1199));
             EXPECT_TRUE(s.window()->isVisible());
             h.time.advance(std::chrono::milliseconds(1));
         },
         true},
        {"关闭 after success, before the timer",
         [](LessonRatingSheet &s, LessonRatingHarness &h) {
             LessonRatingRootView *root = rootOf(s);
             clickCorner(root->tagChips()[1]);
             h.answerOk();
             clickCorner(root->submitButton());
             ASSERT_TRUE(waitUntil([&] { return s.model().submitted(); }));
             // Closing by hand before the delay is over leaves the timer pending; the clock is
             // moved past it at the end of the case.
             clickCorner(root->closeButton());
             EXPECT_TRUE(s.model().closed());
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LessonRatingHarness h;
        int submitted = 0;
        LessonRatingSheet::Presentation p = presentation();
        p.onSubmitted = [&](const LessonRatingDraft &) { ++submitted; };
        LessonRatingSheet::present(p, h.environment());
        QPointer<QDialog> window;
        // The step holds the case and the harness by reference. That works because the wait below
        // finishes within the same turn of the for loop.
        whenShown([&](LessonRatingSheet &sheet) {
            window = sheet.window();
            c.leave(sheet, h);
        });
        ASSERT_TRUE(waitUntil([] { return LessonRatingSheet::active() == nullptr; }, std::chrono::seconds(10)));
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(submitted, c.sent ? 1 : 0);
        EXPECT_EQ(h.http.requests().size(), c.sent ? 1u : 0u);
        h.time.advance(std::chrono::seconds(2)); // a close timer still pending finds nothing to close
    }
}

TEST(LessonRatingSheetTest, PresentFromAnotherThreadOpensOnTheMainThread)
{
    LessonRatingHarness h;
    std::thread caller([&] { LessonRatingSheet::present(presentation(), h.environment()); });
    // The thread is joined before the main loop turns again, so presenting must return without
    // waiting for the main thread; otherwise both would block each other here.
    caller.join();
    bool onMain = false;
    whenShown([&](LessonRatingSheet &sheet) {
        onMain = sheet.window()->thread() == qApp->thread();
        sheet.close();
    });
    // No sheet may be active yet when the wait begins, so a null active sheet alone could end it
    // too early. The flag makes sure that the window has been shown.
    ASSERT_TRUE(waitUntil([&] { return onMain && LessonRatingSheet::active() == nullptr; }, std::chrono::seconds(10)));
}

// The second sheet opens from within the first one's modal loop, so the two loops are nested. Only
// the active sheet changes; the first window has to be closed by itself.
TEST(LessonRatingSheetTest, ASecondPresentationReplacesTheActiveSheetWithoutEndingTheFirst)
{
    LessonRatingHarness h;
    LessonRatingSheet::present(presentation(), h.environment());
    QPointer<QDialog> first;
    bool secondShown = false;
    whenShown([&](LessonRatingSheet &sheet) {
        first = sheet.window();
        LessonRatingSheet::present(presentation(), h.environment());
        EXPECT_NE(LessonRatingSheet::active(), &sheet);
        // The first sheet is passed as the one to ignore, so this step waits for the second
        // window.
        whenShown(
            [&](LessonRatingSheet &second) {
                secondShown = true;
                EXPECT_TRUE(first && first->isVisible()) << "the first window stays up";
                QTest::keyClick(second.window(), Qt::Key_Escape);
                // The first window is closed on a later turn, once the Escape key sent to the
                // second has been handled.
                QTimer::singleShot(0, qApp, [&] {
                    ASSERT_TRUE(first);
                    first->close();
                });
            },
            &sheet);
    });
    // The pointer to the first window is also null before anything opens, so the wait needs the
    // flag as well.
    ASSERT_TRUE(waitUntil([&] { return secondShown && first.isNull(); }, std::chrono::seconds(10)));
    EXPECT_EQ(LessonRatingSheet::active(), nullptr);
}

} // namespace
