// The replay list in a real window on a real X server with a window manager, clicked with xdotool
// as a user's pointer would: which rows and buttons answer, and with which value. The window runs in
// a second copy of this test binary (the disabled serve test below), which prints what the list
// reports.
#include "app/Replay/ReplayCardView.h"
#include "app/Replay/ReplayListView.h"
#include "app/Shared/Cards/HomeCardRowView.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/XDisplay.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

using namespace qv::test;

const QString probeTitle = QStringLiteral("replay-list-probe");

// The link, the role and canHide are the same for every lesson, so differences between rows come
// from the status and the score.
ReplayItem lesson(const char *lessonId, const char *status, std::int64_t score)
{
    ReplayItem item;
    item.roomId = QStringLiteral("room-1");
    item.lessonId = QLatin1String(lessonId);
    item.status = QLatin1String(status);
    item.role = QStringLiteral("PARTICIPANT");
    item.score = score;
    item.replayUrl = QStringLiteral("https://r/") + item.lessonId;
    item.canHide = true;
    item.lastJoinAt = 1'767'000'000;
    return item;
}

MeetingNative::PortalReplay meetingReplay()
{
    // No replay link is set, which leaves out the copy button and moves delete into second place.
    MeetingNative::PortalReplay replay;
    replay.meetingNo = QStringLiteral("555");
    replay.title = QStringLiteral("周会");
    replay.endedAt = 1'767'003'600;
    return replay;
}

// Prints each list callback as "event <name> <lessonId or meetingNo>".
void report(ReplayListView &list, const QString &side)
{
    // Both helpers return a callback bound to one event name. They capture side and name by value
    // because the callbacks outlive this call; name points at a string literal, which stays valid.
    const auto item = [side](const char *name) {
        return [side, name](const ReplayItem &i) { say(QStringLiteral("event %1 %2 %3").arg(side, name, i.lessonId)); };
    };
    const auto replay = [side](const char *name) {
        return [side, name](const MeetingNative::PortalReplay &r) {
            say(QStringLiteral("event %1 %2 %3").arg(side, name, r.meetingNo));
        };
    };
    list.onOpen = item("open");
    list.onRate = item("rate");
    list.onCopyLink = item("copy");
    list.onDeleteReplay = item("delete");
    list.onOpenMeeting = replay("openMeeting");
    list.onCopyMeetingLink = replay("copyMeeting");
    list.onDeleteMeetingReplay = replay("deleteMeeting");
    list.onRefresh = [side] { say(QStringLiteral("event %1 refresh").arg(side)); };
}

// Gives a widget's local point in window coordinates, as the "x y" text that the driver parses
// back and clicks relative to the window.
QString point(const QWidget *widget, QPoint local, const QWidget *window)
{
    const QPoint p = widget->mapTo(window, local);
    return QStringLiteral("%1 %2").arg(p.x()).arg(p.y());
}

// Not run by itself: the window that ReplayListDesktopTest drives.
TEST(ReplayListProbe, DISABLED_Serve)
{
    QWidget window;
    window.setWindowTitle(probeTitle);
    // The fixed size and geometries keep the click targets apart: the compact list spans x 10 to
    // 730, the cards 760 to 1480, and the marker starts at y 640, below both lists, which end at
    // 610.
    window.setFixedSize(1500, 700);
    const std::vector<ReplayListEntry> entries {
        {lesson("L1", "ok", 0)}, {lesson("L5", "pending", 2)}, {meetingReplay()}};
    ReplayListView compact(ReplayListView::Style::compact, &window);
    compact.setGeometry(10, 10, 720, 600);
    report(compact, QStringLiteral("compact"));
    // Rendered as a failed load so that the retry button is there to be clicked. The cards list
    // below has no failure and is reached through its refresh button.
    compact.renderMerged(entries, QStringLiteral("提示"), QStringLiteral("加载失败"), true, QString(), std::nullopt);
    ReplayListView cards(ReplayListView::Style::cards, &window);
    cards.setGeometry(760, 10, 720, 600);
    report(cards, QStringLiteral("cards"));
    cards.renderMerged(entries, QString(), QString(), false, QString(), std::nullopt);
    auto *marker = new QPushButton(QStringLiteral("marker"), &window);
    marker->setGeometry(10, 640, 120, 40);
    int markers = 0;
    // The running number lets the driver wait for the answer to one given click and not take an
    // earlier line for it.
    QObject::connect(marker, &QPushButton::clicked, [&] { say(QStringLiteral("event marker %1").arg(++markers)); });

    window.show();
    // Positions are taken inside the event loop, 300 ms after show, to give the window time to be
    // laid out and placed.
    QTimer::singleShot(300, &window, [&] {
        const auto row = [&](int i) { return qobject_cast<HomeCardRowView *>(compact.rows().at(i)); };
        // A label's geometry is relative to its parent, so mapping it from the row holds only
        // while the label sits directly in that row.
        const auto title = [&](QWidget *w, QLabel *label) { return point(w, label->geometry().center(), &window); };
        const auto button = [&](QWidget *b) { return point(b, b->rect().center(), &window); };
        const auto card = [&](int i) { return qobject_cast<ReplayCardView *>(cards.rows().at(i)); };
        say(QStringLiteral("probe compact-L1 ") + title(row(0), row(0)->titleLabel()));
        say(QStringLiteral("probe compact-L1-delete ") + button(row(0)->actionButtons().back()));
        say(QStringLiteral("probe compact-L5 ") + title(row(1), row(1)->titleLabel()));
        // L5 is pending and so has no open button, which puts the rating first.
        say(QStringLiteral("probe compact-L5-rate ") + button(row(1)->actionButtons().front()));
        say(QStringLiteral("probe compact-555 ") + title(row(2), row(2)->titleLabel()));
        say(QStringLiteral("probe compact-555-second ") + button(row(2)->actionButtons().at(1)));
        say(QStringLiteral("probe compact-retry ") + button(compact.retryButton()));
        say(QStringLiteral("probe cards-L1 ") + title(card(0), card(0)->titleLabel()));
        say(QStringLiteral("probe cards-L5 ") + title(card(1), card(1)->titleLabel()));
        say(QStringLiteral("probe cards-L5-rate ") + button(card(1)->rateButton()));
        say(QStringLiteral("probe cards-refresh ") + button(cards.refreshButton()));
        say(QStringLiteral("probe marker ") + button(marker));
        // Printed last, so whoever sees it knows that every point is already out.
        say(QStringLiteral("probe ready"));
    });
    // The loop keeps the window and both lists, which live on this stack frame, in existence while
    // the driver clicks.
    QApplication::exec();
}

TEST(ReplayListDesktopTest, ThePointerReachesWhatEachRowOffers)
{
    // Declared before the probe, so the child process object is destroyed first, while the display
    // is still there.
    XDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb with openbox did not start";
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ReplayListProbe.DISABLED_Serve")),
                       display.environment(QProcessEnvironment::systemEnvironment()));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe ready$")))) << probe.output().toStdString();
    const QStringList windows = display.windowsTitled(probeTitle);
    // Exactly one window may carry the title, or the clicks could land in another one.
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows.first();
    // With --sync xdotool waits until the window is active before the first click is sent.
    ASSERT_TRUE(
        display.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));

    struct Click {
        const char *target;
        const char *heard; // empty: the click reaches nothing
    };
    // Keep this order equal to the order in which the probe prints its points, since they are read
    // in one pass. In both styles a pending lesson ignores a click on its title but still answers
    // on its rate button.
    const Click clicks[] = {
        {"compact-L1", "compact open L1"},
        {"compact-L1-delete", "compact delete L1"},
        {"compact-L5", ""},
        {"compact-L5-rate", "compact rate L5"},
        {"compact-555", "compact openMeeting 555"},
        {"compact-555-second", "compact deleteMeeting 555"}, // without a link: 查看回放, 删除
        {"compact-retry", "compact refresh"},
        {"cards-L1", "cards open L1"},
        {"cards-L5", ""},
        {"cards-L5-rate", "cards rate L5"},
        {"cards-refresh", "cards refresh"},
    };
    // A missing line gives (-1, -1), which lies outside the window.
    const auto probePoint = [&](const QString &name) {
        const auto match = probe.waitForLine(QRegularExpression(QStringLiteral("^probe %1 (\\d+) (\\d+)$").arg(name)));
        return match ? QPoint(match->captured(1).toInt(), match->captured(2).toInt()) : QPoint(-1, -1);
    };
    // Read in the order the probe printed them.
    std::map<QString, QPoint> points;
    for (const Click &c : clicks)
        points[QString::fromLatin1(c.target)] = probePoint(QString::fromLatin1(c.target));
    const QPoint marker = probePoint(QStringLiteral("marker"));
    int markers = 0;
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.target);
        // Events are cumulative, so the count before the click marks where this click's own lines
        // begin.
        const qsizetype before = linesStartingWith(probe.output(), QStringLiteral("event ")).size();
        ASSERT_TRUE(display.click(window, points[QString::fromLatin1(c.target)]));
        // The marker's answer comes after everything the click caused.
        ASSERT_TRUE(display.click(window, marker));
        ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event marker %1$").arg(++markers))));
        // The slice holds this click's lines and then the marker's, which is dropped. For
        // compact-L1 one line remains, "event compact open L1"; for compact-L5 none does. Two
        // callbacks from one click would appear joined by | and fail the comparison.
        QStringList heard = linesStartingWith(probe.output(), QStringLiteral("event ")).mid(before);
        heard.removeLast();
        EXPECT_EQ(heard.join(u'|').toStdString(), *c.heard ? "event " + std::string(c.heard) : std::string());
    }
}

} // namespace
