#include "platform/window/LevelOrder.h"

#include "platform/window/WindowLevel.h"
#include "platform/window/X11Link.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <vector>

namespace qv::window {
namespace {

// A manager that does not raise what it is asked to is asked this many times in a row at most.
constexpr int kMaxManagerAsks = 4;

// One of our windows as the X server stacks it.
struct Stacked {
    int level = 0;
    xcb_window_t id = XCB_NONE;  // the window
    xcb_window_t top = XCB_NONE; // the child of the root that holds it
    bool ours = false;           // override-redirect: we stack it, no manager does
    std::size_t index = 0;       // its top's place among the root's children, 0 the bottom
};

class LevelOrderKeeper final : public QObject {
public:
    explicit LevelOrderKeeper(QObject *parent)
        : QObject(parent)
        , link_([this](const xcb_generic_event_t &event) { onEvent(event); }, this)
    {}

    void add(QWindow &window)
    {
        std::erase_if(windows_, [](const QPointer<QWindow> &w) { return !w; });
        if (!link_.connected() ||
            std::ranges::any_of(windows_, [&](const QPointer<QWindow> &w) { return w == &window; }))
            return;
        windows_.emplace_back(&window);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            schedule();
        return false;
    }

private:
    void onEvent(const xcb_generic_event_t &event)
    {
        switch (event.response_type & ~0x80) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            schedule();
            return;
        default:
            return;
        }
    }

    // A burst of changes (a window dragged across the screen) is answered once.
    void schedule()
    {
        if (scheduled_)
            return;
        scheduled_ = true;
        QMetaObject::invokeMethod(this, &LevelOrderKeeper::restack, Qt::QueuedConnection);
    }

    // Our shown windows with a level, placed in `stacking` (bottom first).
    std::vector<Stacked> shown(const std::vector<xcb_window_t> &stacking)
    {
        std::vector<Stacked> out;
        xcb_connection_t *connection = link_.connection();
        for (const QPointer<QWindow> &window : windows_) {
            if (!window || !window->handle() || !window->isVisible() || windowLevel(*window) <= 0)
                continue;
            const auto id = xcb_window_t(window->winId());
            const auto attributes =
                owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const std::optional<xcb_window_t> top = link_.topLevelOf(id);
            const auto at = top ? std::ranges::find(stacking, *top) : stacking.end();
            if (at == stacking.end())
                continue;
            out.push_back({windowLevel(*window), id, *top, attributes->override_redirect && *top == id,
                           std::size_t(at - stacking.begin())});
        }
        return out;
    }

    // Whether a window that shows lies between the places `below` and `above` that is none of ours
    // with a level (an input-only window shows nothing).
    bool otherBetween(const std::vector<xcb_window_t> &stacking, const std::vector<Stacked> &ours, std::size_t below,
                      std::size_t above)
    {
        xcb_connection_t *connection = link_.connection();
        for (std::size_t i = below + 1; i < above; ++i) {
            if (std::ranges::any_of(ours, [&](const Stacked &s) { return s.index == i; }))
                continue;
            const auto attributes = owned(xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, stacking[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
                return true;
        }
        return false;
    }

    // Where one the manager stacks lies under one of a lower level (it raised the one clicked), the
    // manager is asked to raise each of them from that level up, in level order and, within a
    // level, in their order.
    void askManager(const std::vector<Stacked> &ours)
    {
        std::vector<const Stacked *> managed;
        for (const Stacked &s : ours)
            if (!s.ours)
                managed.push_back(&s);
        std::optional<int> from;
        for (const Stacked *high : managed)
            for (const Stacked *low : managed)
                if (low->level < high->level && low->index > high->index && (!from || high->level < *from))
                    from = high->level;
        if (!from) {
            managerAsks_ = 0;
            return;
        }
        if (managerAsks_ >= kMaxManagerAsks)
            return;
        ++managerAsks_;
        std::ranges::sort(managed, [](const Stacked *a, const Stacked *b) {
            return a->level != b->level ? a->level < b->level : a->index < b->index;
        });
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        for (const Stacked *s : managed)
            if (s->level >= *from)
                xcb_configure_window(link_.connection(), s->id, XCB_CONFIG_WINDOW_STACK_MODE, above);
    }

    void restack()
    {
        scheduled_ = false;
        std::vector<xcb_window_t> stacking = link_.stacking();
        std::vector<Stacked> ours = shown(stacking);
        askManager(ours);
        // The highest level first and, within a level, the topmost: each goes under the ones before.
        std::ranges::sort(ours, [](const Stacked &a, const Stacked &b) {
            return a.level != b.level ? a.level > b.level : a.index > b.index;
        });
        xcb_connection_t *connection = link_.connection();
        for (std::size_t n = 0; n < ours.size(); ++n) {
            if (!ours[n].ours)
                continue;
            const Stacked &window = ours[n];
            // What it must lie under: the lowest of ours of a higher level, and of ours of its level
            // that it is kept under.
            const Stacked *anchor = nullptr;
            for (std::size_t m = 0; m < ours.size(); ++m) {
                const Stacked &other = ours[m];
                const bool over = other.level > window.level || (other.level == window.level && m < n && other.ours);
                if (over && (!anchor || other.index < anchor->index))
                    anchor = &other;
            }
            if (!anchor || (window.index < anchor->index && !otherBetween(stacking, ours, window.index, anchor->index)))
                continue;
            const std::uint32_t values[] = {anchor->top, XCB_STACK_MODE_BELOW};
            xcb_configure_window(connection, window.top, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
            // The places of the rest as they are now.
            stacking = link_.stacking();
            for (Stacked &s : ours)
                s.index = std::size_t(std::ranges::find(stacking, s.top) - stacking.begin());
        }
        xcb_flush(connection);
        // Events read while waiting for the replies wake no socket notifier.
        link_.drain();
    }

    X11Link link_;
    std::vector<QPointer<QWindow>> windows_;
    bool scheduled_ = false;
    int managerAsks_ = 0; // in a row, without the order found right
};

} // namespace

void keepInLevelOrder(QWindow &window)
{
    static QPointer<LevelOrderKeeper> keeper;
    if (!keeper && QCoreApplication::instance())
        keeper = new LevelOrderKeeper(QCoreApplication::instance());
    if (keeper)
        keeper->add(window);
}

} // namespace qv::window
