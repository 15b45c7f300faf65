// The home widgets in a real window on a real X server with a window manager, driven by xdotool:
// what a user's pointer does to them. The window runs in a second copy of this test binary (the
// disabled serve test below), which prints what the widgets report.
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeToastView.h"
#include "app/Shared/Cards/HomeCardRowView.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/Wait.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace qv::test;

// The only link between the two processes: the probe puts this title on its window and the test
// looks the window up by it, expecting exactly one match.
const QString probeTitle = QStringLiteral("home-widgets-probe");

// Reports the card's fill after each hover change.
class FillReporter : public QObject {
public:
    // The card is the parent, so the reporter lives exactly as long as the card it points to and
    // needs no deletion.
    explicit FillReporter(HomeCardRowView *card)
        : QObject(card)
        , card_(card)
    {
        card->installEventFilter(this);
    }

protected:
    // Only watches: returning false lets each event go on to the card, whose own hover handling is
    // what is being tested.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A filter sees the event before the card does, so drawing here would still show the old
        // fill. The zero timer puts the drawing off until the event loop runs again, after the
        // card has handled the event.
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            QTimer::singleShot(0, this, [this] {
                QImage image(card_->size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                card_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                // Samples 40 px in from the right edge at half height. The probe's card has no
                // action buttons, so this spot shows the fill. For a 640 wide card that is x =
                // 600.
                say(QStringLiteral("event fill ") + image.pixelColor(card_->width() - 40, card_->height() / 2).name());
            });
        return false;
    }

private:
    HomeCardRowView *card_;
};

// Not run by itself: the window that HomeWidgetsDesktopTest drives.
TEST(HomeWidgetsProbe, DISABLED_Serve)
{
    QWidget window;
    window.setWindowTitle(probeTitle);
    window.setFixedSize(700, 400);
    // Each report carries a running number, so the test can wait for one particular occurrence:
    // "event focus 2" cannot be satisfied by the line of the first focus.
    int taps = 0, texts = 0, focuses = 0, beneath = 0, markers = 0;

    auto *card = new HomeCardRowView(
        HomeCardLeadView::Content::makeTime({QStringLiteral("09:30"), QString()}), QStringLiteral("产品周会"),
        {HomeCardMetaItem::text(QStringLiteral("会议号 123 456 789"))}, {}, true, {}, &window);
    card->setGeometry(20, 20, 640, card->heightForWidth(640));
    card->onTap = [&] { say(QStringLiteral("event tap %1").arg(++taps)); };
    new FillReporter(card);

    auto *bar = new HomeJoinBarView(&window);
    bar->setGeometry(20, 140, 600, 56);
    bar->onTextChange = [&] { say(QStringLiteral("event text %1 [%2]").arg(++texts).arg(bar->field()->text())); };
    bar->onFocus = [&] { say(QStringLiteral("event focus %1").arg(++focuses)); };

    auto *under = new QPushButton(QStringLiteral("beneath"), &window);
    under->setGeometry(20, 260, 300, 80);
    QObject::connect(under, &QPushButton::clicked, [&] { say(QStringLiteral("event beneath %1").arg(++beneath)); });
    // Created after the button and therefore stacked above it. Its rectangle (60 to 259 across,
    // 275 to 324 down) lies wholly inside the button's (20 to 319, 260 to 339), so a click at its
    // centre is over both.
    auto *toast = new HomeToastView(&window);
    toast->setText(QStringLiteral("已复制"));
    toast->setGeometry(60, 275, 200, 50);

    auto *marker = new QPushButton(QStringLiteral("marker"), &window);
    marker->setGeometry(400, 300, 120, 40);
    QObject::connect(marker, &QPushButton::clicked, [&] { say(QStringLiteral("event marker %1").arg(++markers)); });

    window.show();
    // The marker holds the focus from the start, so the field's first focus report can only come
    // from the test's click.
    marker->setFocus();
    // Points are printed in window coordinates. Geometry of a child of the card or the bar is
    // relative to that parent, hence the added pos(). The "ready" line must stay last: whoever has
    // seen it knows every point is out.
    QTimer::singleShot(300, &window, [&] {
        say(QStringLiteral("probe title ") + point(card->titleLabel()->geometry().center() + card->pos()));
        say(QStringLiteral("probe card ") + point(card->geometry().center()));
        say(QStringLiteral("probe below-card ") + point(QPoint(card->geometry().center().x(), 120)));
        say(QStringLiteral("probe field ") + point(bar->field()->geometry().center() + bar->pos()));
        say(QStringLiteral("probe clear ") + point(bar->clearButton()->geometry().center() + bar->pos()));
        // Five pixels in from the bar's left edge, at half of its 56 px height: window position
        // (25, 168).
        say(QStringLiteral("probe margin ") + point(bar->pos() + QPoint(5, 28)));
        say(QStringLiteral("probe toast ") + point(toast->geometry().center()));
        say(QStringLiteral("probe marker ") + point(marker->geometry().center()));
        say(QStringLiteral("probe ready"));
    });
    // The callbacks above capture locals by reference, which is sound because those locals live
    // for as long as exec() runs.
    QApplication::exec();
}

class HomeWidgetsDesktopTest : public DesktopSuite {
protected:
    // Reads back a point the probe printed, so "probe below-card 339 120" gives QPoint(339, 120).
    // If no such line comes, the result is (-1, -1).
    QPoint probePoint(ChildProcess &probe, const QString &name)
    {
        const auto match = probe.waitForLine(QRegularExpression(QStringLiteral("^probe %1 (\\d+) (\\d+)$").arg(name)));
        return match ? QPoint(match->captured(1).toInt(), match->captured(2).toInt()) : QPoint(-1, -1);
    }
    bool xdotool(const QStringList &arguments)
    {
        return display->run(QStringLiteral("xdotool"), arguments).has_value();
    }
    // Only builds arguments. xdotool accepts several commands in one call, so the result can be
    // joined with "mousedown" or "mouseup" to make a drag.
    QStringList at(const QString &window, QPoint p)
    {
        return {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(p.x()),
                QString::number(p.y())};
    }
    // Clicks the marker and waits for its report: everything sent before has been handled.
    bool settle(ChildProcess &probe, const QString &window, QPoint marker)
    {
        // Must stay in step with the probe's own marker counter, so the marker may be clicked only
        // through settle(). The click also moves the pointer and the focus to the marker, which
        // later steps rely on.
        ++markers_;
        return display->click(window, marker) &&
               probe.waitForLine(QRegularExpression(QStringLiteral("^event marker %1$").arg(markers_))).has_value();
    }
    static int count(const ChildProcess &probe, const QString &prefix)
    {
        // Counts what has been read so far and does not wait, so settle() has to come first for
        // the number to be final.
        return int(linesStartingWith(probe.output(), prefix).size());
    }

    int markers_ = 0;
};

TEST_F(HomeWidgetsDesktopTest, ThePointerReachesEachWidgetAsDesigned)
{
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("HomeWidgetsProbe.DISABLED_Serve")),
                       display->environment(QProcessEnvironment::systemEnvironment()));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^probe ready$")))) << probe.output().toStdString();
    const QStringList windows = display->windowsTitled(probeTitle);
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows.first();
    const QPoint title = probePoint(probe, QStringLiteral("title"));
    const QPoint card = probePoint(probe, QStringLiteral("card"));
    const QPoint belowCard = probePoint(probe, QStringLiteral("below-card"));
    const QPoint field = probePoint(probe, QStringLiteral("field"));
    const QPoint clear = probePoint(probe, QStringLiteral("clear"));
    const QPoint margin = probePoint(probe, QStringLiteral("margin"));
    const QPoint toast = probePoint(probe, QStringLiteral("toast"));
    const QPoint marker = probePoint(probe, QStringLiteral("marker"));
    // Typed keys go to the active window, so the probe must be active before the keyboard steps.
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));

    // Hover switches the card's fill; leaving restores it.
    ASSERT_TRUE(xdotool(at(window, card)));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event fill #f3f9fe$"))))
        << probe.output().toStdString();
    ASSERT_TRUE(xdotool(at(window, belowCard)));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event fill #ffffff$"))));

    // A click on the title reaches the card, once.
    ASSERT_TRUE(display->click(window, title));
    // Waiting for the tap line alone would not show that there was just one; after the marker's
    // report a second tap would already be in the output.
    ASSERT_TRUE(settle(probe, window, marker));
    EXPECT_EQ(count(probe, QStringLiteral("event tap ")), 1);

    // A press released outside the card calls nothing.
    ASSERT_TRUE(xdotool(at(window, card) + QStringList {QStringLiteral("mousedown"), QStringLiteral("1")} +
                        at(window, belowCard) + QStringList {QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(settle(probe, window, marker));
    // Still the one tap from the click on the title.
    EXPECT_EQ(count(probe, QStringLiteral("event tap ")), 1);

    // Typing shows the clear button; it empties the field and gives the caret back.
    ASSERT_TRUE(display->click(window, field));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event focus 1$"))));
    ASSERT_TRUE(
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("ab")}));
    // Two keystrokes give two reports, "[a]" and then "[ab]", so number 2 is the finished text.
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event text 2 \\[ab\\]$"))));
    ASSERT_TRUE(settle(probe, window, marker)); // the marker takes the focus
    ASSERT_TRUE(display->click(window, clear));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event text 3 \\[\\]$"))));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event focus 2$"))));

    // A click on the bar's margin puts the caret into the field.
    ASSERT_TRUE(settle(probe, window, marker));
    ASSERT_TRUE(display->click(window, margin));
    EXPECT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^event focus 3$"))));

    // A click on the toast reaches the button beneath it.
    ASSERT_TRUE(display->click(window, toast));
    ASSERT_TRUE(settle(probe, window, marker));
    EXPECT_EQ(count(probe, QStringLiteral("event beneath ")), 1);
    // The three are "a", "ab" and the emptied field; the clicks on the margin and the toast added
    // none.
    EXPECT_EQ(count(probe, QStringLiteral("event text ")), 3);
}

} // namespace
