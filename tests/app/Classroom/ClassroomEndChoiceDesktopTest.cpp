// The teacher's end-of-class choice on a real X server with openbox, with and without xcompmgr:
// clicked from the dock, the dialog dims the classroom under it and shows its card; the classroom
// stays visible through the dim (read back from the root window, outside the classroom's
// process), and does not turn black where no compositor blends the window. The classroom runs in
// a second copy of this test binary (the disabled serve test below).
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomEndChoiceDialog.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "tests/app/Classroom/ClassroomHarness.h"
#include "tests/app/Classroom/RootShot.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/XDisplay.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Quorvane::Role;

const QString probeTitle = QStringLiteral("classroom-end-choice-probe");

// Not run by itself: the teacher's classroom that ClassroomEndChoiceDesktopTest drives.
TEST(ClassroomEndChoiceProbe, DISABLED_Serve)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host, false);
    h.window.setMinimumSize(0, 0);
    h.window.move(0, 0);
    h.window.resize(1280, 800);
    h.window.show();
    h.window.setWindowTitle(probeTitle); // after the classroom named its window
    h.joined(*classroom);
    classroom->engineEvents().onUserJoined(*classroom->engine(), {9, QStringLiteral("学生"), Role::participant, false});
    const ControlCell &end = classroom->stage().endCell();
    QTimer::singleShot(300, &h.window, [&] {
        say(QStringLiteral("probe end ") + point(end.button()->mapTo(&h.window, end.button()->rect().center())));
    });
    QTimer poll;
    bool said = false;
    QObject::connect(&poll, &QTimer::timeout, &h.window, [&] {
        ClassroomEndChoiceDialog *dialog = classroom->endChoice().window();
        if (said || !dialog || !dialog->isVisible() || !dialog->animationKeysForCheck().isEmpty())
            return;
        said = true;
        const QRect card(dialog->card().mapToGlobal(QPoint(0, 0)), dialog->card().size());
        say(QStringLiteral("probe choice %1 %2 %3 %4")
                .arg(card.x())
                .arg(card.y())
                .arg(card.width())
                .arg(card.height()));
    });
    poll.start(30);
    QApplication::exec();
}

class ClassroomEndChoiceDesktopTest : public testing::TestWithParam<XDisplay::Compositing> {};

TEST_P(ClassroomEndChoiceDesktopTest, TheChoiceDimsTheClassroomUnderItAndShowsItsCard)
{
    const bool composited = GetParam() == XDisplay::Compositing::xcompmgr;
    XDisplay display(QSize(1400, 900), GetParam());
    ASSERT_TRUE(display.running());
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       probeArguments(QStringLiteral("ClassroomEndChoiceProbe.DISABLED_Serve")),
                       display.environment(QProcessEnvironment::systemEnvironment()));
    const auto end = probe.waitForLine(QRegularExpression(QStringLiteral("^probe end (\\d+) (\\d+)$")));
    ASSERT_TRUE(end) << probe.output().toStdString();
    const QString window = display.onlyWindowTitled(probeTitle, std::chrono::seconds(10));
    ASSERT_FALSE(window.isEmpty());
    const auto content = display.contentGeometry(window);
    ASSERT_TRUE(content);
    const ScopedEnvironment onDisplay("DISPLAY", display.name().toStdString());
    const auto capturer = qv::capture::ScreenCapturer::create();
    // Two places of the classroom away from the card: the white top bar and the dark stage.
    const QPoint topBar = content->topLeft() + QPoint(640, 6);
    const QPoint stage = content->topLeft() + QPoint(40, 120);
    QImage before;
    ASSERT_TRUE(waitUntil(
        [&] {
            before = rootShot(*capturer, display.screenSize());
            return !before.isNull() && before.pixelColor(topBar).lightness() > 200;
        },
        std::chrono::seconds(10)))
        << "the classroom is on the screen";

    ASSERT_TRUE(display.click(window, QPoint(end->captured(1).toInt(), end->captured(2).toInt())));
    const auto shown =
        probe.waitForLine(QRegularExpression(QStringLiteral("^probe choice (\\d+) (\\d+) (\\d+) (\\d+)$")));
    ASSERT_TRUE(shown) << probe.output().toStdString();
    const QRect card(shown->captured(1).toInt(), shown->captured(2).toInt(), shown->captured(3).toInt(),
                     shown->captured(4).toInt());
    ASSERT_FALSE(card.contains(topBar) || card.contains(stage));
    // Black at 0.45 over what was there: each channel at 0.55 of itself.
    const auto dimmed = [](QColor c) {
        return QColor(qRound(c.red() * 0.55), qRound(c.green() * 0.55), qRound(c.blue() * 0.55));
    };
    QImage after;
    const bool seen = waitUntil(
        [&] {
            after = rootShot(*capturer, display.screenSize());
            return !after.isNull() && nearColour(after.pixelColor(card.center()), QColor(23, 36, 48)) &&
                   nearColour(after.pixelColor(topBar), dimmed(before.pixelColor(topBar)));
        },
        std::chrono::seconds(10));
    const QString name = composited ? QStringLiteral("composited") : QStringLiteral("opaque");
    after.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ClassroomEndChoice-%1.png").arg(name));
    EXPECT_TRUE(seen) << "the top bar dimmed: " << after.pixelColor(topBar).name().toStdString() << " for "
                      << before.pixelColor(topBar).name().toStdString();
    EXPECT_TRUE(nearColour(after.pixelColor(stage), dimmed(before.pixelColor(stage))))
        << after.pixelColor(stage).name().toStdString() << " for " << before.pixelColor(stage).name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ClassroomEndChoiceDesktopTest,
                         testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::off ? "Opaque" : "Composited";
                         });

} // namespace
