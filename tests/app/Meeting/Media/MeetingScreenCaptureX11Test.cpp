/*
 * Drives a screen share against a real X server and judges it by pixel colours. Helper processes
 * open plain coloured windows at known places, the capture grabs the display or one window, and a
 * handler keeps the latest picture under a mutex. The tests poll that picture with a time limit,
 * so they don't depend on which frame shows a change first. The fixture serves the short display
 * and window shares. The last test builds a two-monitor display of its own and takes one window
 * through move, resize, minimise, restore and close, checking frame reports, picture size and
 * listings along the way.
 */
#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "platform/base/Scheduler.h"
#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace {

using qv::test::ColorWindows;
using qv::test::XDisplay;
using Kind = MeetingScreenSource::Kind;

// The four colours differ from one another, and from the black background, by far more than the
// tolerance of near() in at least one channel, so a match can't mean the wrong window.
const QColor kRed(0xE0, 0x20, 0x20);
const QColor kGreen(0x20, 0xC0, 0x40);
const QColor kBlue(0x30, 0x40, 0xE0);
const QColor kYellow(0xE0, 0xD0, 0x20);
// Besides colour and place, only this title sets the window apart from the two others of the same
// process, which a display share has to hide.
const QString kOverlay = QStringLiteral("__quorvane_annotation_overlay__");

// A channel matches when it is less than 12 away: for 0x20 (32) that is 21 to 43. Alpha is not
// compared.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

QImage image(const qv::VideoFrame &frame)
{
    const auto plane = frame.plane(0);
    // QImage only wraps the memory it is given, so copy() is what lets the picture outlive the
    // frame. The stride is passed because rows may be padded beyond width * 4 bytes.
    return QImage(plane.data(), frame.width(), frame.height(), frame.stride(0), QImage::Format_ARGB32).copy();
}

// A display share on a real X server: "ours" are the windows of one helper process (treated as
// this program), "theirs" those of another.
class MeetingScreenCaptureX11Test : public ::testing::Test {
protected:
    // A failed ASSERT returns early and leaves the later members null. The editor is placed partly
    // over the red window: x 400 to 699 and y 300 to 499 belong to both.
    void SetUp() override
    {
        ASSERT_TRUE(display_.running());
        ours_ = std::make_unique<ColorWindows>(
            display_, std::vector<ColorWindows::Window> {{QStringLiteral("青岚书苑"), kRed, QRect(100, 100, 600, 400)},
                                                         {kOverlay, kGreen, QRect(900, 100, 300, 200)},
                                                         {QStringLiteral("卡片"), kYellow, QRect(900, 600, 300, 200)}});
        ASSERT_TRUE(ours_->ready()) << ours_->output().toStdString();
        theirs_ = std::make_unique<ColorWindows>(
            display_, std::vector<ColorWindows::Window> {{QStringLiteral("Editor"), kBlue, QRect(400, 300, 300, 300)}});
        ASSERT_TRUE(theirs_->ready()) << theirs_->output().toStdString();
        auto opened = qv::capture::X11ScreenCapturer::open(display_.name().toUtf8());
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        // Passing the helper's pid makes the capture count that helper's windows as its own; the
        // editor runs in a second process and so counts as foreign.
        capture_ = std::make_unique<MeetingScreenCapture>(opened.value(), qv::QtScheduler::shared(), ours_->pid());
        capture_->setOnPixelBuffer([this](const qv::VideoFrame &frame) {
            std::lock_guard guard(lock_);
            last_ = image(frame);
        });
    }

    // Clears the mark that the first test sets on the overlay and leaves set. ours_ is null if
    // SetUp stopped before creating it.
    void TearDown() override
    {
        if (ours_)
            qv::capture::setLeftOutOfCapture(ours_->id(kOverlay), false);
    }

    // Waits for a picture whose colours at the points match.
    bool waitForPicture(const std::vector<std::pair<QPoint, QColor>> &expected)
    {
        // The lock is held for the whole check, so all points have to match in one and the same
        // picture. last_ is not cleared first: a picture from before the call counts too, and
        // callers must expect colours that an older picture can't show.
        return qv::test::waitUntil(
            [&] {
                std::lock_guard guard(lock_);
                return !last_.isNull() && std::ranges::all_of(expected, [&](const auto &point) {
                    return near(last_.pixelColor(point.first), point.second);
                });
            },
            std::chrono::seconds(10));
    }

    // The returned image stays as it is when the handler later assigns a new picture to last_.
    QImage last()
    {
        std::lock_guard guard(lock_);
        return last_;
    }

    // Declared first so that it is constructed before the helpers and the capture that use it, and
    // destroyed after them.
    XDisplay display_ {QSize(1920, 1080)};
    std::unique_ptr<ColorWindows> ours_;
    std::unique_ptr<ColorWindows> theirs_;
    std::unique_ptr<MeetingScreenCapture> capture_;
    std::mutex lock_;
    QImage last_;
};

TEST_F(MeetingScreenCaptureX11Test, ADisplayShareShowsOthersAndTheOverlayButNotOurWindows)
{
    const auto size = capture_->start({Kind::display, 0, {}}, 1920, 1080, 10);
    ASSERT_TRUE(size.ok()) << size.error().message.toStdString();
    // Output and display have the same size, so nothing is scaled and the points below are screen
    // coordinates. (200, 200) lies in the red window alone, (500, 400) where red and editor
    // overlap, (1000, 200) in the overlay and (1000, 700) in the card.
    ASSERT_EQ(size.value(), QSize(1920, 1080));
    // Our main window and card are gone (the background shows), the other program's window and
    // our annotation overlay stay.
    EXPECT_TRUE(
        waitForPicture({{{200, 200}, Qt::black}, {{500, 400}, kBlue}, {{1000, 200}, kGreen}, {{1000, 700}, Qt::black}}))
        << last().pixelColor(200, 200).name().toStdString() << " " << last().pixelColor(1000, 700).name().toStdString();
    // Kept for looking at by eye; the result of save() is not checked, so a failed write doesn't
    // fail the test.
    last().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/meeting-display-share.png"));

    // The overlay marked left out of capture leaves the picture too.
    qv::capture::setLeftOutOfCapture(ours_->id(kOverlay), true);
    // Starts again without a stop in between. The mark is already set at this point, so this
    // covers a mark found at the start, not one that appears during a share.
    ASSERT_TRUE(capture_->start({Kind::display, 0, {}}, 1920, 1080, 10).ok());
    // The first share left green at (1000, 200), so only a newly grabbed picture can satisfy this.
    EXPECT_TRUE(waitForPicture({{{1000, 200}, Qt::black}, {{500, 400}, kBlue}}));
    capture_->stop();
}

TEST_F(MeetingScreenCaptureX11Test, OurWindowsShownAfterTheStartStayOutOfADisplayShare)
{
    const QString card = QString::number(ours_->id(QStringLiteral("卡片")));
    // The card has to be off the screen before the start, otherwise this would only repeat the
    // case of a window known from the beginning. --sync makes xdotool wait until the change has
    // happened.
    ASSERT_TRUE(
        display_.run(QStringLiteral("xdotool"), {QStringLiteral("windowunmap"), QStringLiteral("--sync"), card}));
    const QString editor = QString::number(theirs_->id(QStringLiteral("Editor")));
    ASSERT_TRUE(capture_->start({Kind::display, 0, {}}, 1920, 1080, 10).ok());
    ASSERT_TRUE(waitForPicture({{{500, 400}, kBlue}, {{1000, 700}, Qt::black}}));

    // The card comes back, as cards and toolbars do while a share runs, and the editor moves
    // under where it lies: the picture shows the editor there, never the card.
    ASSERT_TRUE(display_.run(QStringLiteral("xdotool"), {QStringLiteral("windowmap"), QStringLiteral("--sync"), card}));
    // At 850,550 the 300x300 editor spans x 850 to 1149 and y 550 to 849, which takes in (1000,
    // 700), a point that the card covers as well.
    ASSERT_TRUE(display_.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), editor,
                                                         QStringLiteral("850"), QStringLiteral("550")}));
    // The colour tells the outcomes apart: yellow would be the card itself, black a card cut out
    // without showing what lies beneath.
    EXPECT_TRUE(waitForPicture({{{1000, 700}, kBlue}})) << last().pixelColor(1000, 700).name().toStdString();
    capture_->stop();
}

TEST_F(MeetingScreenCaptureX11Test, AWindowShareShowsOnlyThatWindowScaledToTheOutput)
{
    const auto size = capture_->start({Kind::window, theirs_->id(QStringLiteral("Editor")), {}}, 1920, 1080, 10);
    ASSERT_TRUE(size.ok()) << size.error().message.toStdString();
    // A window of about 300x300 meets the height limit of 1920x1080 first, at a scale of 3.6. The
    // width is left unchecked, and the centre is taken from the size that start returned.
    EXPECT_EQ(size.value().height(), 1080);
    const QPoint centre(size.value().width() / 2, size.value().height() / 2);
    EXPECT_TRUE(waitForPicture({{centre, kBlue}}));
    capture_->stop();
}

// The real screen, recording for each listing whether it still had the watched window.
class ListingRecorder final : public qv::capture::ScreenCapturer {
public:
    ListingRecorder(std::shared_ptr<qv::capture::ScreenCapturer> screen, std::uint32_t watched)
        : screen_(std::move(screen))
        , watched_(watched)
    {}

    bool isSupported() const override { return screen_->isSupported(); }
    qv::Error error() const override { return screen_->error(); }
    qv::Result<qv::capture::ShareableContent> content() override
    {
        auto content = screen_->content();
        // Only a successful listing can count as one without the window; a failed one raises just
        // the total.
        if (content.ok() &&
            std::ranges::find(content->windows, watched_, &qv::capture::CaptureWindow::id) == content->windows.end())
            ++withoutWindow_;
        ++listings_;
        return content;
    }
    qv::Result<qv::VideoFrame> grab(const qv::capture::ContentFilter &filter, QSize size, bool cursor) override
    {
        return screen_->grab(filter, size, cursor);
    }

    int listings() const { return listings_; }
    int listingsWithoutWindow() const { return withoutWindow_; }

private:
    std::shared_ptr<qv::capture::ScreenCapturer> screen_;
    const std::uint32_t watched_;
    // Atomic because the test reads the counters while listings go on.
    std::atomic<int> listings_ {0};
    std::atomic<int> withoutWindow_ {0};
};

// A window share on two monitors side by side, following the window on the real poll timer.
TEST(MeetingScreenCaptureFollowX11Test, AWindowShareFollowsItsWindowUntilItCloses)
{
    XDisplay display(QSize(3840, 1080));
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(display.addMonitor(QStringLiteral("LEFT"), QRect(0, 0, 1920, 1080), true));
    ASSERT_TRUE(display.addMonitor(QStringLiteral("RIGHT"), QRect(1920, 0, 1920, 1080), false));
    ColorWindows editor(display, {{QStringLiteral("Editor"), kBlue, QRect(300, 200, 800, 600)}});
    ASSERT_TRUE(editor.ready()) << editor.output().toStdString();
    const std::uint32_t id = editor.id(QStringLiteral("Editor"));
    const QString window = QString::number(id);
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    // The test keeps its own pointer to the recorder to read the counters while the capture uses
    // it as its screen.
    const auto screen = std::make_shared<ListingRecorder>(opened.value(), id);
    MeetingScreenCapture capture(screen, qv::QtScheduler::shared());

    std::mutex lock;
    QImage last;
    int pictures = 0;
    // A set, so one entry at the end means that no picture had a different size.
    std::set<std::pair<int, int>> sizes;
    capture.setOnPixelBuffer([&](const qv::VideoFrame &frame) {
        std::lock_guard guard(lock);
        last = image(frame);
        ++pictures;
        sizes.insert({frame.width(), frame.height()});
    });
    // The handlers below fill these two without the lock that guards the picture, so they rely on
    // being called on the test's own thread.
    std::vector<std::optional<QRect>> frames;
    std::vector<QString> stops;
    capture.setOnSourceFrameChanged([&](const std::optional<QRect> &frame) { frames.push_back(frame); });
    capture.setOnStopped([&](const QString &reason) { stops.push_back(reason); });
    const auto size = capture.start({Kind::window, id, {}}, 1920, 1080, 10);
    ASSERT_TRUE(size.ok()) << size.error().message.toStdString();
    const QPoint centre(size->width() / 2, size->height() / 2);
    // A null image never matches, which lets a caller clear `last` to demand a new picture.
    const auto showsTheWindow = [&] {
        return qv::test::waitUntil(
            [&] {
                std::lock_guard guard(lock);
                return !last.isNull() && near(last.pixelColor(centre), kBlue);
            },
            std::chrono::seconds(10));
    };
    // Waits for a frame report that satisfies `wanted`, then for a picture that was grabbed after it.
    const auto follows = [&](const std::function<bool(const QRect &)> &wanted) {
        // Looks at the newest report only; an earlier one that satisfied `wanted` doesn't count
        // once another has followed.
        const bool reported = qv::test::waitUntil(
            [&] { return !frames.empty() && frames.back() && wanted(*frames.back()); }, std::chrono::seconds(10));
        {
            std::lock_guard guard(lock);
            last = QImage();
        }
        return reported && showsTheWindow();
    };
    const auto xdotool = [&](QStringList arguments) {
        return display.run(QStringLiteral("xdotool"), arguments).has_value();
    };

    ASSERT_TRUE(follows([](const QRect &) { return true; }));
    // The baseline is the first reported frame, not the requested 300,200 800x600, so the checks
    // below don't depend on the two being equal.
    const QRect initial = *frames.back();

    ASSERT_TRUE(xdotool({"windowmove", "--sync", window, "900", "400"}));
    // The move from x 300 to 900 shifts the window by 600; asking for more than 400 leaves room
    // for small placement differences. The width check below does the same with 200 out of 400.
    EXPECT_TRUE(follows([&](const QRect &frame) { return frame.x() > initial.x() + 400; }));
    ASSERT_TRUE(xdotool({"windowsize", "--sync", window, "400", "300"}));
    EXPECT_TRUE(follows([&](const QRect &frame) { return frame.width() < initial.width() - 200; }));
    // Most of it on the right monitor: the capture moves there.
    ASSERT_TRUE(xdotool({"windowmove", "--sync", window, "2400", "300"}));
    EXPECT_TRUE(follows([](const QRect &frame) { return frame.x() > 1920; }));
    {
        std::lock_guard guard(lock);
        // The window shrank from 800x600 to 400x300 and changed monitors, yet the pictures kept
        // the size that start returned, which also keeps `centre` valid.
        EXPECT_EQ(sizes, (std::set<std::pair<int, int>> {{size->width(), size->height()}}));
    }

    // Minimised: the frame is reported as none and no picture comes for two more polls.
    ASSERT_TRUE(xdotool({"windowminimize", "--sync", window}));
    ASSERT_TRUE(qv::test::waitUntil([&] { return !frames.back(); }, std::chrono::seconds(10)));
    int hiddenPictures = 0;
    {
        std::lock_guard guard(lock);
        // Counted only after the report of no frame, so pictures grabbed before the minimising are
        // not held against the share.
        hiddenPictures = pictures;
    }
    const int listed = screen->listings();
    // Two further listings prove that polling went on, so an unchanged picture count isn't just
    // the result of checking too early.
    ASSERT_TRUE(qv::test::waitUntil([&] { return screen->listings() >= listed + 2; }, std::chrono::seconds(10)));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(pictures, hiddenPictures);
    }
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", window}));
    // The last report was "none", so this passes only if restoring the window brings a new frame
    // report and a new picture.
    EXPECT_TRUE(follows([](const QRect &frame) { return frame.x() > 1920; }));

    // Closed: the share ends on the fourth listing without it.
    ASSERT_TRUE(xdotool({"windowkill", window}));
    // Waits longer than the steps above because several polls have to miss the window before the
    // share ends.
    ASSERT_TRUE(qv::test::waitUntil([&] { return !stops.empty(); }, std::chrono::seconds(15)));
    EXPECT_EQ(stops, (std::vector<QString> {"共享窗口已关闭或最小化,屏幕共享已结束"}));
    // The count covers the whole run, so exactly 4 also shows that the minimised window was still
    // listed all the time it was hidden.
    EXPECT_EQ(screen->listingsWithoutWindow(), 4);
    EXPECT_EQ(frames.back(), std::nullopt);
    capture.stop();
}

} // namespace
