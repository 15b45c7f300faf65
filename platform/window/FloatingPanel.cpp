/*
 * Builds the flags of floating panels and attaches their lasting behaviour to a QWindow. Two small
 * QObjects, children of the window and filters on its events, carry that behaviour: one follows
 * the native window as it comes and goes, the other writes X11 properties on each show. They are
 * found again by object name, so attaching twice does not double them.
 */
#include "platform/window/FloatingPanel.h"

#include "platform/capture/CaptureExclusion.h"
#include "platform/window/WindowLevel.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace qv::window {
namespace {

// Keeps the left-out mark on the window's native window while it has one.
class LeftOutRecord final : public QObject {
public:
    explicit LeftOutRecord(QWindow &window)
        : QObject(&window)
        , window_(window)
    {
        setObjectName(QStringLiteral("quorvaneLeftOutRecord"));
        window.installEventFilter(this);
        // A native window that already exists sent its creation event before this filter was
        // there. Testing handle() first matters because winId() would create a native window.
        if (window.handle())
            mark(std::uint32_t(window.winId()));
    }
    // Deleting the record is how the mark is taken off. This uses the stored id only, not window_,
    // so it also works while the window itself is being destroyed.
    ~LeftOutRecord() override { mark(0); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &window_ && event->type() == QEvent::PlatformSurface) {
            const auto type = static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType();
            mark(type == QPlatformSurfaceEvent::SurfaceCreated ? std::uint32_t(window_.winId()) : 0);
        }
        return false;
    }

private:
    // Moves the mark from the old id to the new, 0 meaning no native window. Going from 5 to 7
    // clears 5 and then sets 7; going from 5 to 0 only clears 5; the same id again does nothing.
    void mark(std::uint32_t id)
    {
        if (id == marked_)
            return;
        if (marked_)
            capture::setLeftOutOfCapture(marked_, false);
        marked_ = id;
        if (marked_)
            capture::setLeftOutOfCapture(marked_, true);
    }

    QWindow &window_;
    std::uint32_t marked_ = 0;
};

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 asks the server to create the atom if nobody has interned it yet, so XCB_ATOM_NONE
    // comes back only when the request fails.
    const auto cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Puts the window on every desktop, as a panel over the shared screen stays wherever the user
// goes: _NET_WM_DESKTOP 0xFFFFFFFF and _NET_WM_STATE_STICKY, written on the native window before
// each map (the manager reads them when it takes the window on, and drops them when it lets the
// window go on an unmap). Qt keeps the state atoms it finds when it adds its own.
class StickyRecord final : public QObject {
public:
    explicit StickyRecord(QWindow &window)
        : QObject(&window)
        , window_(window)
    {
        setObjectName(QStringLiteral("quorvaneStickyRecord"));
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &window_ && event->type() == QEvent::Show)
            markUnmapped();
        return false;
    }

private:
    void markUnmapped()
    {
        // Off X11 there is no such interface, and the window is left as it is. On X11 this is Qt's
        // own connection, so the changes below reach the server ahead of a map request Qt sends
        // later.
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection || !window_.handle())
            return;
        const auto id = xcb_window_t(window_.winId());
        const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
        const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
        const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
        if (!desktop || !state || !sticky)
            return;
        const std::uint32_t everyDesktop = 0xFFFFFFFF;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
        // The property is replaced as a whole further down, so the states already on the window
        // are read first and written back along with the sticky one. The read covers up to 64
        // atoms.
        std::vector<xcb_atom_t> states;
        const auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
        if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
                // The length is in bytes, and an atom takes 4: a reply of 12 bytes holds 3 states.
                states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
            }
            std::free(reply);
        }
        // On a later show the atom may still be there, and it must not pile up.
        if (std::find(states.begin(), states.end(), sticky) == states.end())
            states.push_back(sticky);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            std::uint32_t(states.size()), states.data());
        xcb_flush(connection);
    }

    QWindow &window_;
};

} // namespace

Qt::WindowFlags floatingPanelFlags(const FloatingPanelOptions &options)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    flags.setFlag(Qt::WindowTransparentForInput, options.ignoresMouse);
    flags.setFlag(Qt::X11BypassWindowManagerHint, options.ignoresMouse || options.level <= kOverlayLevel);
    return flags;
}

void attachFloatingPanel(QWindow &window, const FloatingPanelOptions &options)
{
    setWindowLevel(window, options.level);
    // Neither record class declares Q_OBJECT, so findChild sees both as plain QObjects and the
    // name alone tells them apart. The window owns the record as its parent.
    if (!window.findChild<StickyRecord *>(QStringLiteral("quorvaneStickyRecord")))
        new StickyRecord(window);
    // A second call with other options switches the mark: a missing record is created, an unwanted
    // one deleted, which unmarks the window. Deleting a null record does nothing.
    auto *record = window.findChild<LeftOutRecord *>(QStringLiteral("quorvaneLeftOutRecord"));
    if (options.leftOutOfCapture && !record)
        new LeftOutRecord(window);
    else if (!options.leftOutOfCapture)
        delete record;
}

bool leftOutOfCapture(const QWindow &window)
{
    // Without this test winId() would create a native window just to answer the question.
    if (!window.handle())
        return false;
    const auto ids = capture::windowsLeftOutOfCapture();
    return std::find(ids.begin(), ids.end(), std::uint32_t(window.winId())) != ids.end();
}

} // namespace qv::window
