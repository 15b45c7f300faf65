// The meeting room's stage, live layer and side panel on a real X server with a window manager,
// with xdotool as the user: clicks on the layer reach the stage beneath, Return in the composer
// sends, and a click on a member row asks for that member's actions once.
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::test;

class MeetingRoomViews {
public:
    explicit MeetingRoomViews(const XDisplay &display)
        : display_(display)
    {
        process.emplace(QStringLiteral(QUORVANE_MEETING_ROOM_VIEWS), QStringList {},
                        display.environment(QProcessEnvironment::systemEnvironment()));
        if (!settled())
            return;
        QStringList windows;
        waitUntil([&] { return (windows = display.windowsTitled(QStringLiteral("会议视图"))).size() == 1; });
        if (windows.size() != 1)
            return;
        window_ = windows.first();
        ready = xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    }

    // Waits for the program's next report of where its controls are.
    bool settled()
    {
        if (!process->waitForLine(QRegularExpression(QStringLiteral("^placed %1$").arg(placements_))))
            return false;
        ++placements_;
        points_.clear();
        const QRegularExpression at(QStringLiteral("^at (\\S+) (\\d+) (\\d+)$"));
        for (const QString &line : process->output().split(QLatin1Char('\n')))
            if (const auto m = at.match(line); m.hasMatch())
                points_[m.captured(1)] = QPoint(m.captured(2).toInt(), m.captured(3).toInt());
        return true;
    }
    QPoint point(const QString &control) const
    {
        const auto found = points_.find(control);
        EXPECT_NE(found, points_.end()) << control.toStdString() << "\n" << process->output().toStdString();
        return found == points_.end() ? QPoint() : found->second;
    }
    bool click(QPoint p) const
    {
        // --sync: the pointer is there before the button goes down.
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QStringLiteral("--sync"),
                        QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    bool click(const QString &control) const { return click(point(control)); }
    bool xdotool(const QStringList &arguments) const
    {
        return display_.run(QStringLiteral("xdotool"), arguments).has_value();
    }
    bool line(const QString &pattern) { return process->waitForLine(QRegularExpression(pattern)).has_value(); }
    QStringList lines(const QString &prefix) const { return linesStartingWith(process->output(), prefix); }

    std::optional<ChildProcess> process;
    bool ready = false;

private:
    const XDisplay &display_;
    QString window_;
    std::map<QString, QPoint> points_; // the latest report
    int placements_ = 0;
};

TEST(MeetingRoomViewsDesktopTest, TheLayerLetsClicksThroughTheComposerSendsOnReturnAndARowAsksForActionsOnce)
{
    XDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    MeetingRoomViews views(display);
    ASSERT_TRUE(views.ready) << views.process->output().toStdString();

    // On the comment, on the subtitle, on an empty part of the layer: the stage gets each press
    // where it was.
    const QPoint empty(700, 300);
    int presses = 0;
    for (const QPoint p : {views.point(QStringLiteral("comment")), views.point(QStringLiteral("subtitle")), empty}) {
        SCOPED_TRACE(p.x());
        ASSERT_LT(p.x(), 800) << "on the stage";
        ASSERT_TRUE(views.click(p));
        ASSERT_TRUE(views.line(QStringLiteral("^stage-press %1 %2$").arg(p.x()).arg(p.y())))
            << views.process->output().toStdString();
        EXPECT_EQ(views.lines(QStringLiteral("stage-press")).size(), ++presses);
    }

    // Blank text stays in the field; text as typed is sent on Return and the field cleared.
    ASSERT_TRUE(views.click(QStringLiteral("input")));
    ASSERT_TRUE(views.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("   ")}));
    ASSERT_TRUE(views.line(QStringLiteral("^input \\[   \\]$")));
    ASSERT_TRUE(views.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(views.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    ASSERT_TRUE(views.line(QStringLiteral("^input \\[\\]$")));
    EXPECT_TRUE(views.lines(QStringLiteral("send ")).isEmpty()) << "blank text is not sent";
    ASSERT_TRUE(views.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" hello world ")}));
    ASSERT_TRUE(views.line(QStringLiteral("^input \\[ hello world \\]$")));
    ASSERT_TRUE(views.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(views.line(QStringLiteral("^send \\[ hello world \\]$"))) << views.process->output().toStdString();
    ASSERT_TRUE(views.settled());
    EXPECT_EQ(views.lines(QStringLiteral("send ")), QStringList {QStringLiteral("send [ hello world ]")});
    EXPECT_EQ(views.lines(QStringLiteral("input ")).last(), "input []") << "cleared after sending";

    ASSERT_TRUE(views.click(QStringLiteral("tab-members")));
    ASSERT_TRUE(views.line(QStringLiteral("^tab members$")));
    ASSERT_TRUE(views.settled());
    ASSERT_TRUE(views.click(QStringLiteral("row-bob")));
    ASSERT_TRUE(views.line(QStringLiteral("^member b$"))) << views.process->output().toStdString();
    // A later event has come once a second call for the same click could have.
    ASSERT_TRUE(views.click(QStringLiteral("tab-chat")));
    ASSERT_TRUE(views.line(QStringLiteral("^tab chat$")));
    EXPECT_EQ(views.lines(QStringLiteral("member ")), QStringList {QStringLiteral("member b")});
    EXPECT_EQ(views.lines(QStringLiteral("stage-press")).size(), presses) << "no click on the panel reached the stage";
}

} // namespace
