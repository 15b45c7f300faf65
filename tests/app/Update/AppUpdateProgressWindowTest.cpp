// The manual check's progress window on its own: every phase with its texts, icon, bar, spinner,
// notes and buttons; 360 high with notes and 226 without, the top edge kept; notes scroll back only
// when they change; the bar's sweep on virtual time; each button's callback; no way to close it but
// its buttons; and the five pictures a reviewer looks at, rendered offscreen.
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Update/AppUpdateProgressBar.h"
#include "app/Update/AppUpdateProgressWindowController.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using Controller = AppUpdateProgressWindowController;
using Phase = Controller::Phase;
using Icon = Controller::Icon;

// The three lines make one notes text. kInfo carries it and kBare does not, which is what
// separates the 360 high rows from the 226 high ones.
const QString kNotes = QStringLiteral("1. 检查更新改为进度窗：加载中、自动下载、自动安装一条链。\n"
                                      "2. 修复成员墙在窄窗口下的分页抖动。\n3. 优化投屏共享的稳定性。");
const Controller::Info kInfo {QStringLiteral("0.4.61"), QStringLiteral("0.4.62"), kNotes};
// Same versions as kInfo with empty notes: an offer without notes hides the notes view and keeps
// the window at 226.
const Controller::Info kBare {QStringLiteral("0.4.61"), QStringLiteral("0.4.62"), QString()};

// One phase and all that the window must show for it. An empty optional means the widget has to be
// hidden, so its text is not compared at all.
struct PhaseRow {
    const char *name;
    Phase phase;
    Icon icon;
    QString title;
    std::optional<QString> subtitle; // nothing: hidden
    QString status;
    bool spinner;
    bool bar;
    // Read only when bar is true, like progress below; rows without a bar fill in false and 0 and
    // nothing checks them.
    bool indeterminate;
    // A fraction from 0 to 1, not a percentage. An indeterminate bar is expected to report 0.
    double progress;
    bool notes;
    std::optional<QString> primary; // nothing: hidden
    bool close;
    int height;
};

// One controller goes through all rows in order, so each row also proves that the phase before it
// left nothing behind: after "installing" with notes at 360, "manual download" without notes must
// be back at 226.
TEST(AppUpdateProgressWindowTest, EachPhaseShowsItsTextsBarButtonsAndHeight)
{
    // The downloading row fixes the rounding and the unit: 12800000 / 28300000 is 0.452, shown as
    // 45%, and dividing by 1024 * 1024 gives 12.2 and 27.0 MB. With a total of 0 there is no share
    // to show, so the text falls back to the bytes received and the bar turns indeterminate.
    const std::vector<PhaseRow> rows {
        {"checking", Phase::checking(QStringLiteral("0.4.61")), Icon::download, QStringLiteral("正在检查更新…"),
         QStringLiteral("当前版本 0.4.61"), QStringLiteral("正在连接更新服务器…"), true, true, true, 0, false,
         std::nullopt, false, 226},
        {"checking without a version", Phase::checking(QString()), Icon::download, QStringLiteral("正在检查更新…"),
         std::nullopt, QStringLiteral("正在连接更新服务器…"), true, true, true, 0, false, std::nullopt, false, 226},
        {"up to date", Phase::upToDate(QStringLiteral("0.4.61")), Icon::checkmark, QStringLiteral("当前已是最新版本"),
         QStringLiteral("版本 0.4.61"), QStringLiteral("无需更新。"), false, false, false, 0, false,
         QStringLiteral("好"), false, 226},
        {"up to date without a version", Phase::upToDate(QString()), Icon::checkmark,
         QStringLiteral("当前已是最新版本"), std::nullopt, QStringLiteral("无需更新。"), false, false, false, 0, false,
         QStringLiteral("好"), false, 226},
        {"downloading", Phase::downloading(kInfo, 12800000, 28300000), Icon::download,
         QStringLiteral("发现新版本 0.4.62"), QStringLiteral("当前版本 0.4.61，正在自动下载并安装"),
         QStringLiteral("正在下载更新包 45%（12.2 MB / 27.0 MB）"), false, true, false, 12800000.0 / 28300000, true,
         std::nullopt, false, 360},
        {"downloading an unknown size", Phase::downloading(kBare, 500, 0), Icon::download,
         QStringLiteral("发现新版本 0.4.62"), QStringLiteral("当前版本 0.4.61，正在自动下载并安装"),
         QStringLiteral("正在下载更新包（已下载 500 B）"), false, true, true, 0, false, std::nullopt, false, 226},
        {"installing", Phase::installing(kInfo), Icon::installing, QStringLiteral("正在安装更新 0.4.62"),
         QStringLiteral("安装完成后应用会自动重新打开"), QStringLiteral("正在校验并安装，请稍候…"), false, true, false,
         1, true, std::nullopt, false, 360},
        {"manual download",
         Phase::manualDownload(kBare, QStringLiteral("该版本需要手动下载安装包。"), QStringLiteral("手动下载")),
         Icon::downloadOutline, QStringLiteral("发现新版本 0.4.62"), QStringLiteral("当前版本 0.4.61"),
         QStringLiteral("该版本需要手动下载安装包。"), false, false, false, 0, false, QStringLiteral("手动下载"), true,
         226},
        {"install fallback", Phase::installFallback(kInfo, QStringLiteral("安装准备超时。可打开安装包手动完成安装。")),
         Icon::warning, QStringLiteral("无法自动安装 0.4.62"), QStringLiteral("当前版本 0.4.61"),
         QStringLiteral("安装准备超时。可打开安装包手动完成安装。"), false, false, false, 0, true,
         QStringLiteral("打开安装包"), true, 360},
        {"failed",
         Phase::failed(QStringLiteral("检查更新失败"), QStringLiteral("网络连接不可用，请检查网络后重试。"), true),
         Icon::warning, QStringLiteral("检查更新失败"), std::nullopt,
         QStringLiteral("网络连接不可用，请检查网络后重试。"), false, false, false, 0, false, QStringLiteral("重试"),
         true, 226},
        {"failed without retry",
         Phase::failed(QStringLiteral("更新包下载失败"), QStringLiteral("磁盘已满。请重试。"), false), Icon::warning,
         QStringLiteral("更新包下载失败"), std::nullopt, QStringLiteral("磁盘已满。请重试。"), false, false, false, 0,
         false, std::nullopt, true, 226},
    };
    // Declared before the controller that takes it, so it is destroyed after it.
    qv::test::VirtualTime time;
    Controller controller(time);
    // isVisible() is false for every child of a hidden window, so without this the visibility
    // checks below would say nothing about the phase.
    controller.window().show();
    for (const PhaseRow &row : rows) {
        // Adds the row's name to each failure inside the loop; the expectations themselves do not
        // say which phase they belong to.
        SCOPED_TRACE(row.name);
        controller.setPhase(row.phase);
        EXPECT_EQ(controller.phase(), row.phase);
        EXPECT_EQ(controller.icon(), row.icon);
        EXPECT_EQ(controller.titleLabel().text(), row.title);
        EXPECT_EQ(controller.subtitleLabel().isVisible(), row.subtitle.has_value());
        // The text is compared only when one is expected, because dereferencing an empty optional
        // is undefined.
        if (row.subtitle)
            EXPECT_EQ(controller.subtitleLabel().text(), *row.subtitle);
        EXPECT_EQ(controller.statusLabel().text(), row.status);
        EXPECT_EQ(controller.spinner().isVisible(), row.spinner);
        EXPECT_EQ(controller.spinnerRunning(), row.spinner) << "it turns exactly while shown";
        EXPECT_EQ(controller.progressBar().isVisible(), row.bar);
        if (row.bar) {
            EXPECT_EQ(controller.progressBar().isIndeterminate(), row.indeterminate);
            // A determinate bar must not keep ticking, so animating has to follow indeterminate in
            // both directions.
            EXPECT_EQ(controller.progressBar().animating(), row.indeterminate);
            EXPECT_DOUBLE_EQ(controller.progressBar().progress(), row.progress);
        }
        EXPECT_EQ(controller.notesView().isVisible(), row.notes);
        EXPECT_EQ(controller.primaryButton().isVisible(), row.primary.has_value());
        if (row.primary) {
            EXPECT_EQ(controller.primaryButton().label(), *row.primary);
            // The accessible name has to change with the label, or a screen reader would announce
            // the action of an earlier phase.
            EXPECT_EQ(controller.primaryButton().accessibleName(), *row.primary);
        }
        EXPECT_EQ(controller.closeButton().isVisible(), row.close);
        // The width is 460 in every phase; only the height depends on the row.
        EXPECT_EQ(controller.window().size(), QSize(460, row.height));
    }
}

// Follows one window from 226 to 360 and back to 226 while watching its top edge, and checks
// between the two when the notes keep their scroll position and when they lose it.
TEST(AppUpdateProgressWindowTest, NotesGrowTheWindowDownwardsAndScrollBackOnlyWhenTheyChange)
{
    qv::test::VirtualTime time;
    Controller controller(time);
    EXPECT_EQ(controller.window().windowTitle(), QStringLiteral("软件更新"));
    EXPECT_FALSE(controller.window().windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(controller.window().windowFlags() & Qt::WindowMinimizeButtonHint);
    // Placed away from the screen's corner before it is shown; the top edge is then read from the
    // shown window and not assumed to be 200.
    controller.window().move(300, 200);
    controller.window().show();
    const int top = controller.window().geometry().top();
    EXPECT_EQ(controller.window().size(), QSize(460, 226));

    // Thirty short lines, enough to overflow the notes view so that there is a scroll position to
    // keep or lose.
    QString longNotes;
    for (int line = 1; line <= 30; ++line)
        longNotes += QStringLiteral("%1. 修复若干问题\n").arg(line);
    Controller::Info info = kInfo;
    info.notes = longNotes.trimmed();
    controller.setPhase(Phase::downloading(info, 10, 100));
    EXPECT_EQ(controller.window().size(), QSize(460, 360));
    EXPECT_EQ(controller.window().geometry().top(), top) << "the top edge stays";
    EXPECT_EQ(controller.notesView().toPlainText(), info.notes);
    QScrollBar &scroll = *controller.notesView().verticalScrollBar();
    // Has to stop the test: with a maximum of 0 the scroll value could only be 0, and both scroll
    // checks below would pass without proving anything.
    ASSERT_GT(scroll.maximum(), 0) << "thirty lines do not fit in 96 points";
    scroll.setValue(scroll.maximum());
    // Only the byte count moves, from 10 to 50 of 100. Progress arrives many times during a
    // download, so setting the same notes again must not throw the reader back to the top.
    controller.setPhase(Phase::downloading(info, 50, 100));
    EXPECT_EQ(scroll.value(), scroll.maximum()) << "the same notes keep the reader's place";
    info.notes = longNotes.trimmed() + QStringLiteral("\n31. 新的一条");
    // The notes differ by one added line, and that is enough to count as new.
    controller.setPhase(Phase::installing(info));
    EXPECT_EQ(scroll.value(), 0) << "new notes start from the top";

    // A failed phase carries no Info and so has no notes: the window loses 134 in height, again
    // from the bottom.
    controller.setPhase(Phase::failed(QStringLiteral("更新包下载失败"), QStringLiteral("请重试。"), true));
    EXPECT_EQ(controller.window().size(), QSize(460, 226));
    EXPECT_EQ(controller.window().geometry().top(), top);
}

// Drives the bar alone, first with fixed shares, then tick by tick through a wrap and one whole
// sweep. The positions can be computed exactly because each tick adds 0.014 to the phase and comes
// only when virtual time moves on.
TEST(AppUpdateProgressWindowTest, TheIndeterminateSegmentSweepsInFromTheLeftAndStopsWhenDeterminate)
{
    qv::test::VirtualTime time;
    // Declared before the bar so that the bar goes first; a parent destroyed earlier would delete
    // a child that lives on the stack.
    QWidget holder;
    AppUpdateProgressBar bar(time, &holder);
    bar.resize(412, 8);
    EXPECT_DOUBLE_EQ(bar.phase(), 0.35);
    // segment() gives an empty value when there is nothing to draw, so it is tested before the
    // later lines dereference it.
    EXPECT_FALSE(bar.segment()) << "nothing filled at progress 0";
    // Half of 412 is 206, measured from the left edge over the full height of 8.
    bar.setProgress(0.5);
    EXPECT_EQ(*bar.segment(), QRectF(0, 0, 206, 8));
    // A share above 1 fills the bar and goes no further: 412 wide, not 1236.
    bar.setProgress(3);
    EXPECT_EQ(*bar.segment(), QRectF(0, 0, 412, 8)) << "clamped";

    bar.setIndeterminate(true);
    EXPECT_TRUE(bar.animating());
    // The moving segment takes 0.3 of the bar, 123.6 here.
    const double width = 0.3 * 412;
    // 0.35 + 47 ticks of 0.014 passes 1 and starts again just above 0: entering from the left.
    for (int tick = 0; tick < 47; ++tick) {
        // The phase is remembered before the clock moves, and the wait ends when it differs. One
        // tick at a time keeps the count exact, and a tick that never comes stops the test with
        // its number.
        const double before = bar.phase();
        time.advance(33ms);
        ASSERT_TRUE(qv::test::waitUntil([&] { return bar.phase() != before; }, 1s)) << "tick " << tick;
    }
    // 0.35 + 0.658 is 1.008, which wraps to 0.008. The tolerance allows for the rounding that
    // repeated additions collect.
    EXPECT_NEAR(bar.phase(), 0.35 + 47 * 0.014 - 1, 1e-9);
    const QRectF entering = *bar.segment();
    EXPECT_DOUBLE_EQ(entering.width(), width);
    // The segment travels 412 + 123.6 = 535.6, from wholly outside on the left to wholly outside
    // on the right. At phase 0.008 its left edge is 4.28 - 123.6 = -119.32, so its right edge is
    // at 4.28, under the 5.36 allowed below.
    EXPECT_NEAR(entering.left(), (412 + width) * bar.phase() - width, 1e-9);
    EXPECT_LT(entering.right(), 0.01 * (412 + width)) << "barely in from the left edge";
    // 72 more ticks make one sweep: back just past where it was.
    for (int tick = 0; tick < 72; ++tick) {
        const double before = bar.phase();
        time.advance(33ms);
        ASSERT_TRUE(qv::test::waitUntil([&] { return bar.phase() != before; }, 1s)) << "tick " << tick;
    }
    // 72 ticks add 1.008, a little more than a full sweep, so the phase ends at 0.016 after its
    // second wrap.
    EXPECT_NEAR(bar.phase(), 0.35 + 119 * 0.014 - 2, 1e-9);

    bar.setIndeterminate(false);
    EXPECT_FALSE(bar.animating());
    const double still = bar.phase();
    // A second is some thirty tick lengths; with the events processed as well, a timer left
    // running would show up as a changed phase.
    time.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(bar.phase(), still);

    // Started again so that taking the bar out of its parent has a running animation to stop.
    bar.setIndeterminate(true);
    bar.setParent(nullptr);
    EXPECT_FALSE(bar.animating()) << "taken out of its window it stops";
}

// Checks which callback each button runs, then that keys and a close request neither run one nor
// hide the window.
TEST(AppUpdateProgressWindowTest, ThePrimaryButtonRunsThePhasesActionAndOnlyTheButtonsClose)
{
    qv::test::VirtualTime time;
    Controller controller(time);
    // Collects the name of every callback that runs. Comparing the whole list with a single name
    // also proves that no other callback ran and that none ran twice.
    std::vector<QString> ran;
    controller.onClose = [&] { ran.push_back(QStringLiteral("close")); };
    controller.onRetry = [&] { ran.push_back(QStringLiteral("retry")); };
    controller.onManualDownload = [&] { ran.push_back(QStringLiteral("manualDownload")); };
    controller.onOpenInstaller = [&] { ran.push_back(QStringLiteral("openInstaller")); };
    controller.window().show();

    // The phases whose primary button is shown, one for each action. The button after "up to date"
    // runs onClose, the same callback as the separate close button.
    const std::vector<std::pair<Phase, QString>> rows {
        {Phase::upToDate(QStringLiteral("0.4.61")), QStringLiteral("close")},
        {Phase::failed(QStringLiteral("检查更新失败"), QStringLiteral("x"), true), QStringLiteral("retry")},
        {Phase::manualDownload(kBare, QStringLiteral("x"), QStringLiteral("前往网页下载")),
         QStringLiteral("manualDownload")},
        {Phase::installFallback(kBare, QStringLiteral("x")), QStringLiteral("openInstaller")},
    };
    for (const auto &[phase, action] : rows) {
        ran.clear();
        controller.setPhase(phase);
        QTest::mouseClick(&controller.primaryButton(), Qt::LeftButton);
        EXPECT_EQ(ran, std::vector<QString> {action}) << action.toStdString();
        // Hidden for "up to date", where the primary button already closes; a click is sent only
        // where the button can be seen.
        if (controller.closeButton().isVisible()) {
            ran.clear();
            QTest::mouseClick(&controller.closeButton(), Qt::LeftButton);
            EXPECT_EQ(ran, std::vector<QString> {QStringLiteral("close")});
        }
    }

    // Without this the last row's "close" would still be in the list and fail the final check.
    ran.clear();
    // This phase shows neither button, so whatever ran or closed the window from here on could
    // only come from the keys or from close().
    controller.setPhase(Phase::checking(QStringLiteral("0.4.61")));
    QTest::keyClick(&controller.window(), Qt::Key_Escape);
    QTest::keyClick(&controller.window(), Qt::Key_Return);
    controller.window().close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller.window().isVisible());
    EXPECT_TRUE(ran.empty());
}

// Renders five phases to PNG files and checks the size of each; how they look is left to the
// person who opens them.
TEST(AppUpdateProgressWindowTest, TheFivePicturesHaveTheirSizes)
{
    const std::vector<std::tuple<QString, Phase, QSize>> shots {
        {QStringLiteral("app-update-checking"), Phase::checking(QStringLiteral("0.4.61")), QSize(460, 226)},
        {QStringLiteral("app-update-uptodate"), Phase::upToDate(QStringLiteral("0.4.61")), QSize(460, 226)},
        {QStringLiteral("app-update"), Phase::downloading(kInfo, 12800000, 28300000), QSize(460, 360)},
        {QStringLiteral("app-update-install"), Phase::installing(kInfo), QSize(460, 360)},
        {QStringLiteral("app-update-failed"),
         Phase::failed(QStringLiteral("检查更新失败"), QStringLiteral("网络连接不可用，请检查网络后重试。"), true),
         QSize(460, 226)},
    };
    qv::test::VirtualTime time;
    for (const auto &[name, phase, size] : shots) {
        SCOPED_TRACE(name.toStdString());
        // A new controller for each picture, so no picture depends on the phase before it. It is
        // never shown: grab() renders a hidden widget too.
        Controller controller(time);
        controller.setPhase(phase);
        const QImage picture = controller.contentView().grab().toImage();
        // The image is measured in device pixels. At a ratio of 2 the 460 by 360 view gives 920 by
        // 720, and the division brings it back.
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), size);
        EXPECT_TRUE(
            picture.save(QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(name + QStringLiteral(".png"))))
            << "for a reviewer";
    }
}

} // namespace
