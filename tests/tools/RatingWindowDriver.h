#pragma once

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QPoint>
#include <gtest/gtest.h>

#include <map>

namespace qv::test {

// The lesson rating window of a program, driven as a user with xdotool. The program says where
// the window's controls are ("at <control> X Y" in the window's content, then "placed <n>" once the
// window is on the screen and again once each change has settled; tests/programs/RatingWindowProbe.h);
// each click goes to the latest place, relative to the window wherever the manager put it.
class RatingWindowDriver {
public:
    static constexpr const char *kTitle = "课程评价";

    RatingWindowDriver(const XDisplay &display, ChildProcess &process)
        : display_(display)
        , process_(process)
    {}

    // Waits for the window's first places and makes it the active window.
    bool open()
    {
        if (!settled())
            return false;
        window_ = display_.onlyWindowTitled(QString::fromUtf8(kTitle), std::chrono::seconds(10));
        return !window_.isEmpty() && display_
                                         .run(QStringLiteral("xdotool"),
                                              {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_})
                                         .has_value();
    }

    // Waits for the window's next report of where its controls are, after a change moved them.
    bool settled()
    {
        const QString next = QStringLiteral("^placed %1$").arg(placements_);
        if (!process_.waitForLine(QRegularExpression(next)))
            return false;
        ++placements_;
        const QRegularExpression at(QStringLiteral("^at (\\S+) (\\d+) (\\d+)$"));
        for (const QString &line : process_.output().split(QLatin1Char('\n')))
            if (const auto m = at.match(line); m.hasMatch())
                points_[m.captured(1)] = QPoint(m.captured(2).toInt(), m.captured(3).toInt());
        return true;
    }

    void click(const QString &control) const
    {
        ASSERT_TRUE(points_.count(control)) << control.toStdString();
        const QPoint p = points_.at(control);
        // --sync: the pointer is there before the button goes down.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QStringLiteral("--sync"),
                 QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    void xdotool(const QStringList &arguments) const
    {
        ASSERT_TRUE(display_.run(QStringLiteral("xdotool"), arguments)) << arguments.join(' ').toStdString();
    }

private:
    const XDisplay &display_;
    ChildProcess &process_;
    QString window_;
    std::map<QString, QPoint> points_; // the latest report
    int placements_ = 0;
};

} // namespace qv::test
