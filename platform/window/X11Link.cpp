/*
 * Holds an X connection separate from Qt's, hands the events arriving on it to a callback and
 * answers questions about the window tree. A socket notifier calls drain when data comes in. The
 * queries block for their replies and may read events into xcb's queue meanwhile, which does not
 * wake the notifier, so whoever queries should call drain afterwards. Without the xcb platform or
 * a display the link stays unconnected and the queries return nothing.
 */
#include "platform/window/X11Link.h"

#include <QGuiApplication>
#include <QSocketNotifier>

namespace qv::window {
namespace {

// Nested windows above a client (the manager's frame and its parents) are few; the walk is bounded
// so that a cycle in a broken tree cannot hang.
constexpr int kMaxTreeDepth = 16;

} // namespace

X11Link::X11Link(std::function<void(const xcb_generic_event_t &)> onEvent, QObject *parent)
    : QObject(parent)
    , onEvent_(std::move(onEvent))
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    const QByteArray display = qEnvironmentVariable("DISPLAY").toLocal8Bit();
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The iterator starts at screen 0, so for screen 1 a single step is taken.
    for (int i = 0; i < screen && screens.rem; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    // Tells of changes to the root's direct children: mapping, moving, restacking and reparenting.
    const std::uint32_t rootEvents[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, rootEvents);
    xcb_flush(connection);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11Link::drain);
}

X11Link::~X11Link()
{
    notifier_.reset(); // before its socket closes
    if (connection_)
        xcb_disconnect(connection_); // the server destroys the connection's windows with it
}

std::optional<xcb_window_t> X11Link::topLevelOf(xcb_window_t id) const
{
    if (!connection_)
        return std::nullopt;
    xcb_window_t at = id;
    // For a client inside a frame the first round moves up to the frame and the second returns it,
    // its parent being the root. A direct child of the root is returned at once.
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
        const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, at), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root_ || tree->parent == XCB_NONE)
            return at;
        at = tree->parent;
    }
    return std::nullopt;
}

std::vector<xcb_window_t> X11Link::stacking() const
{
    if (!connection_)
        return {};
    const auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return {};
    // The server lists children bottom first. The array lies inside the reply, so it is copied
    // before `tree` frees it.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

void X11Link::drain()
{
    // A callback may end up here again; the nested call returns at once and the outer loop takes
    // the remaining events.
    if (!connection_ || draining_)
        return;
    draining_ = true;
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        onEvent_(*event);
        std::free(event);
    }
    // A lost display leaves the socket readable for good.
    if (xcb_connection_has_error(connection_))
        notifier_->setEnabled(false);
    draining_ = false;
}

} // namespace qv::window
