/*
 * Lays an invisible X11 input-only window over a target window's area, stacked just under its
 * top-level, and turns the mouse events it gets into QMouseEvents for the target. State::place()
 * does the positioning and is reached two ways: from Qt events of the target through the event
 * filter, and from X events about other windows through State::handle(). Both work on the one
 * State, whose link must be connected before its window is created.
 */
#include "platform/window/InputOnlyWindow.h"

#include "platform/window/X11Link.h"

#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace qv::window {
namespace {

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

// Mod1 as Alt and Mod4 as Meta is the customary X11 layout, taken as given here rather than looked
// up in the keymap.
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

// The window lives on a connection of its own, where its events and the root's restacking arrive.
struct InputOnlyWindow::State {
    QWindow &target;
    std::function<void(QMouseEvent &)> deliver;
    // Declared after `deliver`, so it is destroyed first and the function is still there while the
    // link goes down.
    std::unique_ptr<X11Link> link;
    xcb_window_t window = XCB_NONE;
    bool mapped = false;

    State(QWindow &target, std::function<void(QMouseEvent &)> deliver)
        : target(target)
        , deliver(std::move(deliver))
    {}

    // Over the target's area and directly under its top-level while the target is shown; else
    // (or while its native window is `going`) unmapped.
    void place(bool going = false)
    {
        xcb_connection_t *connection = link->connection();
        // handle() is tested so that winId() below does not create a native window for a target
        // that has none.
        const bool shown = !going && target.isVisible() && target.handle();
        const auto id = shown ? xcb_window_t(target.winId()) : XCB_NONE;
        const auto geometry =
            id ? owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr)) : nullptr;
        // The geometry's own x and y are relative to the parent, which may be the manager's frame,
        // so the origin is translated to root coordinates instead.
        const auto at = id ? owned(xcb_translate_coordinates_reply(
                                 connection, xcb_translate_coordinates(connection, id, link->root(), 0, 0), nullptr))
                           : nullptr;
        // Stacking works only between siblings. Our window is a child of the root, while a framed
        // target is not, so the target's top-level is the one to name.
        const std::optional<xcb_window_t> top = id ? link->topLevelOf(id) : std::nullopt;
        // Also taken when the target vanished between the requests and a reply came back empty.
        if (!geometry || !at || !top) {
            if (mapped)
                xcb_unmap_window(connection, window);
            mapped = false;
            xcb_flush(connection);
            return;
        }
        // xcb reads the values in the order of the mask's bits, lowest first, whatever order the
        // flags are written in. Negative positions wrap to 32 bits and keep their low 16, which
        // the server reads as signed. A width or height of 0 would be refused, hence the minimum
        // of 1.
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
        // Mapped only after it has been configured, so it never shows up at its old place or
        // level.
        if (!mapped)
            xcb_map_window(connection, window);
        mapped = true;
        xcb_flush(connection);
    }

    // Converts to Qt's device-independent coordinates: at a pixel ratio of 2, the event position
    // (300, 100) becomes (150, 50).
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
        // The top bit only tells that another client sent the event, so it is masked off before
        // the type is compared.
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
            // Qt wants the buttons held after the event. A left press arrives with no button in
            // its state and gets Left added; the release arrives with Left and has it removed.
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
        // A window that appears, changes parent or is restacked can alter which top-level holds
        // the target or come between it and ours, so the position is set again.
        case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            place();
            return;
        default:
            return; // errors of requests about windows that went meanwhile, and the rest
        }
    }
};

InputOnlyWindow::InputOnlyWindow(QWindow &target, std::function<void(QMouseEvent &)> deliver)
    : QObject(&target)
    , state_(std::make_unique<State>(target, std::move(deliver)))
{
    State &s = *state_;
    // The callback keeps a reference to the State, which sits on the heap at a fixed address and
    // owns the link.
    s.link = std::make_unique<X11Link>([&s](const xcb_generic_event_t &event) { s.handle(event); });
    // With no connection the window stays XCB_NONE, id() returns 0 and no event filter is
    // installed.
    if (!s.link->connected())
        return;
    xcb_connection_t *connection = s.link->connection();
    s.window = xcb_generate_id(connection);
    // The values follow the mask bits: 1 for override-redirect, which keeps the window manager
    // from framing or moving the window, then the events to receive.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                           XCB_EVENT_MASK_POINTER_MOTION};
    // An input-only window must have depth 0 and border 0. The 1 by 1 size is a placeholder until
    // place() sets the real one.
    xcb_create_window(connection, 0, s.window, s.link->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    target.installEventFilter(this);
    s.place();
    // The round trips in place() can move events into xcb's own queue, where the socket no longer
    // announces them, hence the drain after each call made from Qt's side.
    s.link->drain();
}

// No request destroys the X window: the server does that when the connection that created it
// closes.
InputOnlyWindow::~InputOnlyWindow() = default;

std::uint32_t InputOnlyWindow::id() const
{
    return state_->window;
}

// Replaces the area that takes the mouse, given in the target's device-independent coordinates. At
// a ratio of 1.5 the rectangle 10, 20, 30 x 40 becomes 15, 30, 45 x 60, with fractions cut off. An
// empty region sends no rectangles, and clicks then fall through everywhere.
void InputOnlyWindow::setInputRegion(const QRegion &region)
{
    State &s = *state_;
    xcb_connection_t *connection = s.link->connection();
    if (!connection)
        return;
    const qreal scale = s.target.devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect &r : region)
        rectangles.push_back({std::int16_t(r.x() * scale), std::int16_t(r.y() * scale),
                              std::uint16_t(r.width() * scale), std::uint16_t(r.height() * scale)});
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, s.window, 0, 0,
                         std::uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

bool InputOnlyWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &state_->target || !state_->link->connected())
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Expose:
        state_->place();
        state_->link->drain();
        break;
    case QEvent::PlatformSurface:
        // While the surface is about to be destroyed the target still has its handle, so place()
        // has to be told to unmap. Upon creation the flag is false and the window is placed anew.
        state_->place(static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                      QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
        state_->link->drain();
        break;
    default:
        break;
    }
    // The target still handles each of these events itself.
    return false;
}

} // namespace qv::window
