#include "platform/window/InputOnlyWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace qv::window {
namespace {

// Nested windows above a client (the manager's frame and its parents) are few; the walk is bounded
// so that a cycle in a broken tree cannot hang.
constexpr int kMaxTreeDepth = 16;

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> std::unique_ptr<T, FreeReply> owned(T *reply)
{
    return std::unique_ptr<T, FreeReply>(reply);
}

Qt::MouseButton buttonOf(xcb_button_t detail)
{
    switch (detail) {
    case 1:
        return Qt::LeftButton;
    case 2:
        return Qt::MiddleButton;
    case 3:
        return Qt::RightButton;
    default:
        return Qt::NoButton; // the wheel's and the side buttons' are not the overlay's
    }
}

Qt::MouseButtons buttonsOf(std::uint16_t state)
{
    Qt::MouseButtons buttons;
    buttons.setFlag(Qt::LeftButton, state & XCB_BUTTON_MASK_1);
    buttons.setFlag(Qt::MiddleButton, state & XCB_BUTTON_MASK_2);
    buttons.setFlag(Qt::RightButton, state & XCB_BUTTON_MASK_3);
    return buttons;
}

Qt::KeyboardModifiers modifiersOf(std::uint16_t state)
{
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, state & XCB_MOD_MASK_SHIFT);
    modifiers.setFlag(Qt::ControlModifier, state & XCB_MOD_MASK_CONTROL);
    modifiers.setFlag(Qt::AltModifier, state & XCB_MOD_MASK_1);
    modifiers.setFlag(Qt::MetaModifier, state & XCB_MOD_MASK_4);
    return modifiers;
}

} // namespace

// A connection of its own: the events of the window and the root's restacking arrive there, and
// Qt's connection keeps the event masks it chose (Qt reads the root's configure events as screen
// changes).
struct InputOnlyWindow::State {
    QWindow &target;
    std::function<void(QMouseEvent &)> deliver;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier;
    bool mapped = false;
    bool draining = false;

    State(QWindow &target, std::function<void(QMouseEvent &)> deliver)
        : target(target)
        , deliver(std::move(deliver))
    {}
    ~State()
    {
        notifier.reset(); // before its socket closes
        if (connection)
            xcb_disconnect(connection); // the server destroys the window with its connection
    }

    // The child of the root that holds `id` (the manager's frame, or the window itself).
    std::optional<xcb_window_t> topLevelOf(xcb_window_t id)
    {
        xcb_window_t at = id;
        for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
            auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr));
            if (!tree)
                return std::nullopt;
            if (tree->parent == root || tree->parent == XCB_NONE)
                return at;
            at = tree->parent;
        }
        return std::nullopt;
    }

    // Over the target's area and directly under its top-level while the target is shown; else
    // (or while its native window is `going`) unmapped.
    void place(bool going = false)
    {
        const bool shown = !going && target.isVisible() && target.handle();
        const auto id = shown ? xcb_window_t(target.winId()) : XCB_NONE;
        const auto geometry =
            id ? owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr)) : nullptr;
        const auto at = id ? owned(xcb_translate_coordinates_reply(
                                 connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr))
                           : nullptr;
        const std::optional<xcb_window_t> top = id ? topLevelOf(id) : std::nullopt;
        if (!geometry || !at || !top) {
            if (mapped)
                xcb_unmap_window(connection, window);
            mapped = false;
            xcb_flush(connection);
            return;
        }
        const std::uint32_t values[] = {std::uint32_t(at->dst_x),
                                        std::uint32_t(at->dst_y),
                                        std::max<std::uint32_t>(1, geometry->width),
                                        std::max<std::uint32_t>(1, geometry->height),
                                        *top,
                                        XCB_STACK_MODE_BELOW};
        xcb_configure_window(connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        if (!mapped)
            xcb_map_window(connection, window);
        mapped = true;
        xcb_flush(connection);
    }

    void sendMouse(QEvent::Type type, std::int16_t x, std::int16_t y, Qt::MouseButton button, Qt::MouseButtons buttons,
                   std::uint16_t state)
    {
        // The window's own coordinates in device pixels: ours lies exactly over it.
        const QPointF local = QPointF(x, y) / target.devicePixelRatio();
        QMouseEvent event(type, local, local, target.mapToGlobal(local), button, buttons, modifiersOf(state));
        deliver(event);
    }

    void handle(const xcb_generic_event_t &event)
    {
        switch (event.response_type & ~0x80) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto &press = reinterpret_cast<const xcb_button_press_event_t &>(event);
            const Qt::MouseButton button = buttonOf(press.detail);
            if (button == Qt::NoButton)
                return;
            const bool pressed = (event.response_type & ~0x80) == XCB_BUTTON_PRESS;
            // The state is the one before the event.
            Qt::MouseButtons buttons = buttonsOf(press.state);
            buttons.setFlag(button, pressed);
            sendMouse(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, press.event_x, press.event_y,
                      button, buttons, press.state);
            return;
        }
        case XCB_MOTION_NOTIFY: {
            const auto &motion = reinterpret_cast<const xcb_motion_notify_event_t &>(event);
            sendMouse(QEvent::MouseMove, motion.event_x, motion.event_y, Qt::NoButton, buttonsOf(motion.state),
                      motion.state);
            return;
        }
        case XCB_CONFIGURE_NOTIFY:
            // Our own restacking comes back too; only the others' move us.
            if (reinterpret_cast<const xcb_configure_notify_event_t &>(event).window != window)
                place();
            return;
        case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            place();
            return;
        default:
            return; // errors of requests about windows that went meanwhile, and the rest
        }
    }

    // Every event that has come, also those read while waiting for a reply.
    void drain()
    {
        if (draining)
            return;
        draining = true;
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            handle(*event);
            std::free(event);
        }
        // A lost display leaves the socket readable for good.
        if (xcb_connection_has_error(connection))
            notifier->setEnabled(false);
        draining = false;
    }
};

InputOnlyWindow::InputOnlyWindow(QWindow &target, std::function<void(QMouseEvent &)> deliver)
    : QObject(&target)
    , state_(std::make_unique<State>(target, std::move(deliver)))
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
    State &s = *state_;
    s.connection = connection;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && screens.rem; ++i)
        xcb_screen_next(&screens);
    s.root = screens.data->root;
    s.window = xcb_generate_id(connection);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                           XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(connection, 0, s.window, s.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t rootEvents[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection, s.root, XCB_CW_EVENT_MASK, rootEvents);
    s.notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(s.notifier.get(), &QSocketNotifier::activated, this, [this] { state_->drain(); });
    target.installEventFilter(this);
    s.place();
    s.drain();
}

InputOnlyWindow::~InputOnlyWindow() = default;

std::uint32_t InputOnlyWindow::id() const
{
    return state_->window;
}

void InputOnlyWindow::setInputRegion(const QRegion &region)
{
    State &s = *state_;
    if (!s.connection)
        return;
    const qreal scale = s.target.devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect &r : region)
        rectangles.push_back({std::int16_t(r.x() * scale), std::int16_t(r.y() * scale),
                              std::uint16_t(r.width() * scale), std::uint16_t(r.height() * scale)});
    xcb_shape_rectangles(s.connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, s.window, 0, 0,
                         std::uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(s.connection);
}

bool InputOnlyWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &state_->target)
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Expose:
        state_->place();
        state_->drain();
        break;
    case QEvent::PlatformSurface:
        state_->place(static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                      QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
        state_->drain();
        break;
    default:
        break;
    }
    return false;
}

} // namespace qv::window
