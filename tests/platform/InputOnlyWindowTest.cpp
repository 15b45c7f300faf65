// The input-only window on Xvfb with openbox: a probe copy of this binary opens a window with one
// over it and reports the mouse events it hands on; the test reads the X server's tree and drives
// the pointer with xdotool.
#include "platform/window/InputOnlyWindow.h"

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>

namespace qv::window {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::XDisplay;

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The target window, shaped to a corner, with the input-only window under it. Each release moves the story on: the
// first hides the window and shows it again elsewhere, lowered; the second ends the input-only
// window.
TEST(InputOnlyWindowProbe, DISABLED_Serve)
{
    QWindow target;
    target.setTitle(QStringLiteral("Target"));
    target.setGeometry(200, 150, 400, 300);
    // Shaped to its top-left corner, as a window shaped to what it draws.
    target.setMask(QRegion(0, 0, 30, 30));
    target.show();
    int releases = 0, reports = 0;
    QPointer<InputOnlyWindow> input;
    const auto report = [&] {
        test::waitUntil([&] { return target.isExposed(); }, 10s);
        say(QStringLiteral("ready %1 %2 %3").arg(++reports).arg(input ? input->id() : 0).arg(target.winId()));
    };
    input = new InputOnlyWindow(target, [&](QMouseEvent &event) {
        say(QStringLiteral("mouse %1 %2 %3 %4 %5")
                .arg(int(event.type()))
                .arg(event.position().x())
                .arg(event.position().y())
                .arg(int(event.button()))
                .arg(int(event.buttons())));
        if (event.type() != QEvent::MouseButtonRelease)
            return;
        if (++releases == 1) {
            QTimer::singleShot(0, &target, [&] {
                target.hide();
                say(QStringLiteral("hidden"));
                QTimer::singleShot(800, &target, [&] {
                    target.setGeometry(700, 400, 300, 200);
                    target.show();
                    target.lower();
                    report();
                });
            });
        } else {
            QTimer::singleShot(0, &target, [&] {
                delete input;
                say(QStringLiteral("gone"));
            });
        }
    });
    report();
    test::waitUntil([&] { return !input; }, 60s);
    test::waitUntil([] { return false; }, 500ms);
}

// Where the X server has a window: its class, whether it is viewable, its place on the screen and
// the child of the root that holds it, with that child's place in the root's stacking (bottom 0).
struct Placed {
    bool inputOnly = false;
    bool viewable = false;
    QRect geometry;
    xcb_window_t top = XCB_NONE;
    int stackIndex = -1;
};

// On a display at Qt's device pixel ratio 1 and 2.
class InputOnlyWindowTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.running());
        int screen = 0;
        connection = xcb_connect(display.name().toUtf8().constData(), &screen);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    void TearDown() override { xcb_disconnect(connection); }

    std::optional<Placed> placed(xcb_window_t window) const
    {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
            std::free);
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), std::free);
        const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0),
                                            nullptr),
            std::free);
        if (!attributes || !geometry || !at)
            return std::nullopt;
        Placed out;
        out.inputOnly = attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
        out.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        out.geometry = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        xcb_window_t walk = window;
        for (int depth = 0; depth < 16 && !out.top; ++depth) {
            const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, walk), nullptr), std::free);
            if (!tree)
                return std::nullopt;
            if (tree->parent == root)
                out.top = walk;
            walk = tree->parent;
        }
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), std::free);
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (children[i] == out.top)
                out.stackIndex = i;
        return out;
    }

    // The ids in the probe's `count`th report.
    struct Ready {
        xcb_window_t input = XCB_NONE, target = XCB_NONE;
    };
    std::optional<Ready> ready(ChildProcess &probe, int count) const
    {
        const auto line = probe.waitForLine(QRegularExpression(QStringLiteral("^ready %1 (\\d+) (\\d+)$").arg(count)));
        if (!line)
            return std::nullopt;
        return Ready {line->captured(1).toUInt(), line->captured(2).toUInt()};
    }

    // The input-only window lies exactly over the target's content, directly under its frame.
    void expectOver(const Ready &ids) const
    {
        const auto input = placed(ids.input), target = placed(ids.target);
        ASSERT_TRUE(input && target);
        EXPECT_TRUE(input->inputOnly);
        EXPECT_TRUE(input->viewable);
        EXPECT_EQ(input->geometry, target->geometry);
        EXPECT_NE(target->top, ids.target) << "openbox frames the target";
        EXPECT_EQ(input->stackIndex, target->stackIndex - 1) << "directly under the target's frame";
    }

    bool xdotool(const QStringList &arguments) const
    {
        return display.run(QStringLiteral("xdotool"), arguments).has_value();
    }
    // A press at `from`, a move to `to` and the release there, in screen coordinates.
    bool stroke(QPoint from, QPoint to) const
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                        QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                        QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"),
                        QStringLiteral("1")});
    }

    XDisplay display;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
};

TEST_P(InputOnlyWindowTest, CoversTheWindowUnderItsFrameHandsOnThePointerAndFollowsTheWindow)
{
    const int scale = GetParam();
    QProcessEnvironment environment = display.environment(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    ChildProcess probe(QCoreApplication::applicationFilePath(),
                       test::probeArguments(QStringLiteral("InputOnlyWindowProbe.DISABLED_Serve")), environment);
    const auto first = ready(probe, 1);
    ASSERT_TRUE(first) << probe.output().toStdString();
    ASSERT_NE(first->input, 0u);
    EXPECT_TRUE(test::waitUntil([&] {
        const auto input = placed(first->input), target = placed(first->target);
        return input && target && input->viewable && input->stackIndex == target->stackIndex - 1;
    }));
    expectOver(*first);

    // Another program's window comes up over the target, then the target is raised over it again:
    // the input-only window goes back directly under the target.
    const xcb_window_t other = xcb_generate_id(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, other, root, 300, 250, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, other);
    xcb_flush(connection);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto over = placed(other), target = placed(first->target);
        return over && target && over->viewable && over->stackIndex > target->stackIndex;
    }));
    ASSERT_TRUE(xdotool({QStringLiteral("windowraise"), QString::number(first->target)}));
    EXPECT_TRUE(test::waitUntil([&] {
        const auto over = placed(other), target = placed(first->target), input = placed(first->input);
        return over && target && input && target->stackIndex > over->stackIndex &&
               input->stackIndex == target->stackIndex - 1;
    })) << "back under the raised window";
    xcb_destroy_window(connection, other);
    xcb_flush(connection);

    // A stroke in the window's points, with the left button held from the press to the release.
    const QPoint firstAt = placed(first->target)->geometry.topLeft();
    ASSERT_TRUE(stroke(firstAt + QPoint(50, 40) * scale, firstAt + QPoint(150, 60) * scale));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^hidden$")))) << probe.output().toStdString();
    const QStringList mouse = test::linesStartingWith(probe.output(), QStringLiteral("mouse "));
    ASSERT_GE(mouse.size(), 3) << probe.output().toStdString();
    EXPECT_TRUE(mouse.contains(QStringLiteral("mouse %1 50 40 1 1").arg(int(QEvent::MouseButtonPress))))
        << mouse.join(u'\n').toStdString();
    EXPECT_TRUE(mouse.contains(QStringLiteral("mouse %1 150 60 0 1").arg(int(QEvent::MouseMove))))
        << mouse.join(u'\n').toStdString();
    EXPECT_EQ(mouse.back(), QStringLiteral("mouse %1 150 60 1 0").arg(int(QEvent::MouseButtonRelease)));

    // Hidden with the window; shown again with it at its new place, and under it once lowered.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto input = placed(first->input);
        return input && !input->viewable;
    }));
    const auto second = ready(probe, 2);
    ASSERT_TRUE(second) << probe.output().toStdString();
    EXPECT_EQ(second->input, first->input);
    EXPECT_TRUE(test::waitUntil([&] {
        const auto input = placed(second->input), target = placed(second->target);
        return input && target && input->viewable && input->geometry == target->geometry &&
               input->stackIndex == target->stackIndex - 1;
    }));
    expectOver(*second);

    // Gone with the object.
    const QPoint secondAt = placed(second->target)->geometry.topLeft();
    ASSERT_TRUE(stroke(secondAt + QPoint(100, 80) * scale, secondAt + QPoint(120, 80) * scale));
    ASSERT_TRUE(probe.waitForLine(QRegularExpression(QStringLiteral("^gone$")))) << probe.output().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !placed(second->input); })) << "the X window is destroyed";
    EXPECT_EQ(probe.waitForExit(), 0) << probe.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scales, InputOnlyWindowTest, ::testing::Values(1, 2),
                         [](const auto &info) { return "Ratio" + std::to_string(info.param); });

} // namespace
} // namespace qv::window
