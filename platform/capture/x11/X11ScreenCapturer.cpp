#include "platform/capture/x11/X11ScreenCapturer.h"

#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/FrameScaler.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <QRegion>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace qv::capture {
namespace {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;
template <class T> Reply<T> owned(T *reply)
{
    return Reply<T>(reply);
}

// Nested windows above a client (the manager's frame and its parents) are few; the walk is bounded
// so that a cycle in a broken tree cannot hang a grab.
constexpr int kMaxTreeDepth = 16;
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

enum Atom : std::size_t {
    ClientListStacking,
    ClientList,
    NetWmName,
    Utf8String,
    NetWmPid,
    NetWmDesktop,
    NetCurrentDesktop,
    NetWmWindowType,
    TypeNormal,
    TypeDialog,
    TypeUtility,
    TypeKdeOverride,
    RootPixmap,
    AtomCount
};

constexpr const char *kAtomNames[] = {"_NET_CLIENT_LIST_STACKING",
                                      "_NET_CLIENT_LIST",
                                      "_NET_WM_NAME",
                                      "UTF8_STRING",
                                      "_NET_WM_PID",
                                      "_NET_WM_DESKTOP",
                                      "_NET_CURRENT_DESKTOP",
                                      "_NET_WM_WINDOW_TYPE",
                                      "_NET_WM_WINDOW_TYPE_NORMAL",
                                      "_NET_WM_WINDOW_TYPE_DIALOG",
                                      "_NET_WM_WINDOW_TYPE_UTILITY",
                                      "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                      "_XROOTPMAP_ID"};
static_assert(sizeof(kAtomNames) / sizeof(kAtomNames[0]) == AtomCount);

struct Property {
    xcb_atom_t type = XCB_NONE;
    int format = 0;
    QByteArray bytes;

    std::vector<std::uint32_t> words() const
    {
        std::vector<std::uint32_t> values;
        if (format != 32)
            return values;
        values.resize(std::size_t(bytes.size()) / 4);
        std::memcpy(values.data(), bytes.constData(), values.size() * 4);
        return values;
    }
    std::optional<std::uint32_t> word() const
    {
        const auto values = words();
        return values.empty() ? std::nullopt : std::optional(values.front());
    }
};

// Premultiplied ARGB over opaque BGRx, both as 32-bit words.
inline std::uint32_t over(std::uint32_t source, std::uint32_t target)
{
    const std::uint32_t alpha = source >> 24;
    if (alpha == 255)
        return source;
    if (alpha == 0)
        return target;
    std::uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t s = (source >> shift) & 0xFF;
        const std::uint32_t t = (target >> shift) & 0xFF;
        result |= std::min<std::uint32_t>(255, s + t * (255 - alpha) / 255) << shift;
    }
    return result;
}

} // namespace

struct X11ScreenCapturer::State {
    xcb_connection_t *connection = nullptr;
    xcb_screen_t *screen = nullptr;
    std::array<xcb_atom_t, AtomCount> atoms {};
    bool hasShm = false;
    bool hasComposite = false;
    bool hasXfixes = false;
    bool hasMonitors = false; // RandR 1.5
    bool hasShape = false;
    bool redirected = false;
    // The shared memory segment that grabs land in, grown on demand.
    xcb_shm_seg_t segment = 0;
    std::uint8_t *memory = nullptr;
    std::size_t memorySize = 0;
    FrameScaler scaler;
    std::vector<std::uint32_t> canvas;

    ~State()
    {
        releaseSegment();
        if (connection)
            xcb_disconnect(connection);
    }

    xcb_window_t root() const { return screen->root; }
    QRect rootRect() const { return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels); }

    Error broken() const
    {
        return captureError(CaptureErrorCode::NoDisplay, QStringLiteral("the X display connection failed"));
    }

    void releaseSegment()
    {
        if (!memory)
            return;
        xcb_shm_detach(connection, segment);
        shmdt(memory);
        memory = nullptr;
        memorySize = 0;
    }

    bool ensureSegment(std::size_t bytes)
    {
        if (memory && memorySize >= bytes)
            return true;
        releaseSegment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void *address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        segment = xcb_generate_id(connection);
        auto attached = owned(xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0)));
        // Marked for removal now: it goes away once both sides have detached, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (attached) {
            shmdt(address);
            return false;
        }
        memory = static_cast<std::uint8_t *>(address);
        memorySize = bytes;
        return true;
    }

    std::optional<Property> property(xcb_window_t window, Atom atom, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY)
    {
        return property(window, atoms[atom], type);
    }
    std::optional<Property> property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
    {
        auto reply = owned(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom, type, 0, 1 << 16), nullptr));
        if (!reply || reply->type == XCB_NONE)
            return std::nullopt;
        const int length = xcb_get_property_value_length(reply.get());
        return Property {reply->type, reply->format,
                         QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length)};
    }

    std::vector<xcb_window_t> clientsBottomToTop()
    {
        auto list = property(root(), ClientListStacking, XCB_ATOM_WINDOW);
        if (!list)
            list = property(root(), ClientList, XCB_ATOM_WINDOW);
        return list ? list->words() : std::vector<xcb_window_t> {};
    }

    // The child of the root that holds each window (the manager's frame); windows that are gone
    // are missing from the answer. Asked one level at a time for all windows at once.
    std::map<xcb_window_t, xcb_window_t> topLevelsOf(const std::vector<xcb_window_t> &windows)
    {
        std::map<xcb_window_t, xcb_window_t> tops;
        std::vector<std::pair<xcb_window_t, xcb_window_t>> pending; // the window, and where its walk is
        for (const xcb_window_t window : windows)
            pending.emplace_back(window, window);
        for (int depth = 0; depth < kMaxTreeDepth && !pending.empty(); ++depth) {
            std::vector<xcb_query_tree_cookie_t> cookies;
            for (const auto &[window, at] : pending)
                cookies.push_back(xcb_query_tree(connection, at));
            std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                auto tree = owned(xcb_query_tree_reply(connection, cookies[i], nullptr));
                if (!tree)
                    continue;
                if (tree->parent == root() || tree->parent == XCB_NONE)
                    tops[pending[i].first] = pending[i].second;
                else
                    next.emplace_back(pending[i].first, tree->parent);
            }
            pending = std::move(next);
        }
        return tops;
    }

    std::optional<xcb_window_t> topLevelOf(xcb_window_t window)
    {
        const auto tops = topLevelsOf({window});
        return tops.empty() ? std::nullopt : std::optional(tops.begin()->second);
    }

    std::optional<QString> title(xcb_window_t window)
    {
        if (const auto name = property(window, NetWmName, atoms[Utf8String]))
            return QString::fromUtf8(name->bytes);
        if (const auto name = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)) {
            return name->type == atoms[Utf8String] ? QString::fromUtf8(name->bytes) : QString::fromLatin1(name->bytes);
        }
        return std::nullopt;
    }

    std::uint32_t pid(xcb_window_t window)
    {
        const auto value = property(window, NetWmPid, XCB_ATOM_CARDINAL);
        return value ? value->word().value_or(0) : 0;
    }

    std::optional<CaptureWindow> window(xcb_window_t id, std::optional<std::uint32_t> currentDesktop)
    {
        const auto top = topLevelOf(id);
        if (!top)
            return std::nullopt;
        auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *top), nullptr));
        auto attributes =
            owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
        if (!geometry || !attributes)
            return std::nullopt;
        CaptureWindow window;
        window.id = id;
        window.title = title(id);
        if (const auto windowClass = property(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
            // "instance\0class\0": the class names the application.
            const QList<QByteArray> parts = windowClass->bytes.split('\0');
            window.appName = QString::fromLatin1(parts.size() > 1 ? parts[1] : parts.value(0));
        }
        window.pid = pid(id);
        const int border = geometry->border_width;
        window.frame = QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        const auto desktop = property(id, NetWmDesktop, XCB_ATOM_CARDINAL);
        const std::optional<std::uint32_t> onDesktop = desktop ? desktop->word() : std::nullopt;
        const bool thisDesktop =
            !onDesktop || !currentDesktop || *onDesktop == kAllDesktops || *onDesktop == *currentDesktop;
        window.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && thisDesktop;
        const auto types = property(id, NetWmWindowType, XCB_ATOM_ATOM);
        auto typeList = types ? types->words() : std::vector<std::uint32_t> {};
        // Toolkits put a private hint before the standard type of a frameless window (Qt does).
        std::erase(typeList, atoms[TypeKdeOverride]);
        window.layerZero = typeList.empty() || typeList.front() == atoms[TypeNormal] ||
                           typeList.front() == atoms[TypeDialog] || typeList.front() == atoms[TypeUtility];
        if (const auto transient = property(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW))
            window.transientFor = transient->word().value_or(0);
        return window;
    }

    std::vector<CaptureDisplay> displays(std::optional<std::uint32_t> &mainDisplayId)
    {
        std::vector<CaptureDisplay> listed;
        mainDisplayId.reset();
        if (hasMonitors) {
            auto monitors =
                owned(xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root(), 1), nullptr));
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    const xcb_randr_monitor_info_t *monitor = it.data;
                    CaptureDisplay display;
                    display.id = monitor->name;
                    auto name = owned(
                        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, monitor->name), nullptr));
                    if (name)
                        display.name = QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                           xcb_get_atom_name_name_length(name.get()));
                    display.frame = QRect(monitor->x, monitor->y, monitor->width, monitor->height);
                    if (monitor->primary && !mainDisplayId)
                        mainDisplayId = display.id;
                    listed.push_back(display);
                }
            }
        }
        if (listed.empty()) // no RandR 1.5: the whole screen is one display
            listed.push_back(CaptureDisplay {1, QStringLiteral("screen"), rootRect()});
        if (!mainDisplayId)
            mainDisplayId = listed.front().id;
        return listed;
    }

    // The pixels of a rectangle of a drawable (in the drawable's own coordinates) as 32-bit
    // words, `stride` bytes a row; valid until the next read. Nothing when the drawable is gone.
    struct Pixels {
        const std::uint8_t *data = nullptr;
        int stride = 0;
        Reply<xcb_get_image_reply_t> held; // when read without shared memory
    };
    std::optional<Pixels> read(xcb_drawable_t drawable, QRect rect)
    {
        const std::size_t bytes = std::size_t(rect.width()) * rect.height() * 4;
        if (hasShm && ensureSegment(bytes)) {
            auto reply = owned(
                xcb_shm_get_image_reply(connection,
                                        xcb_shm_get_image(connection, drawable, rect.x(), rect.y(), rect.width(),
                                                          rect.height(), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                                        nullptr));
            if (!reply)
                return std::nullopt;
            return Pixels {memory, rect.width() * 4, {}};
        }
        auto reply = owned(xcb_get_image_reply(connection,
                                               xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, rect.x(),
                                                             rect.y(), rect.width(), rect.height(), ~0u),
                                               nullptr));
        if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < bytes)
            return std::nullopt;
        const auto *data = xcb_get_image_data(reply.get());
        return Pixels {data, rect.width() * 4, std::move(reply)};
    }

    // Draws the part `clip` of the rectangle `rect` (root coordinates) of a drawable whose
    // top-left corner sits at `origin` into the canvas that covers `area`: one read of `rect`.
    void draw(xcb_drawable_t drawable, QPoint origin, QRect rect, QRect area, bool blend,
              const std::optional<QRegion> &clip = std::nullopt)
    {
        const auto pixels = read(drawable, rect.translated(-origin));
        if (!pixels)
            return;
        const QRegion parts = clip ? (*clip & rect) : QRegion(rect);
        for (const QRect &part : parts)
            for (int row = part.top(); row <= part.bottom(); ++row) {
                const auto *source =
                    reinterpret_cast<const std::uint32_t *>(pixels->data + (row - rect.y()) * pixels->stride) +
                    (part.x() - rect.x());
                std::uint32_t *target =
                    canvas.data() + std::size_t(row - area.y()) * area.width() + (part.x() - area.x());
                if (blend)
                    for (int column = 0; column < part.width(); ++column)
                        target[column] = over(source[column], target[column]);
                else
                    std::memcpy(target, source, std::size_t(part.width()) * 4);
            }
    }

    void drawBackground(QRect area)
    {
        std::fill(canvas.begin(), canvas.end(), 0xFF000000u);
        const auto rootPixmap = property(root(), RootPixmap, XCB_ATOM_PIXMAP);
        const auto pixmap = rootPixmap ? rootPixmap->word() : std::nullopt;
        const QRect visible = area & rootRect();
        if (pixmap && *pixmap != XCB_NONE && !visible.isEmpty())
            draw(*pixmap, QPoint(0, 0), visible, area, false);
    }

    // A window is drawn inside its bounding shape alone: a shaped window's pixmap holds pixels
    // (black) where it shows nothing. A manager's frame carries the shape of its client (openbox
    // copies it). Nothing without a reply or an answer to `geometry` (a window that is gone).
    std::optional<QRegion> readShape(xcb_shape_get_rectangles_cookie_t cookie, const xcb_get_geometry_reply_t *geometry)
    {
        auto reply = owned(xcb_shape_get_rectangles_reply(connection, cookie, nullptr));
        if (!reply || !geometry)
            return std::nullopt;
        const QPoint origin(geometry->x + geometry->border_width, geometry->y + geometry->border_width);
        QRegion shape;
        const xcb_rectangle_t *rectangles = xcb_shape_get_rectangles_rectangles(reply.get());
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
            shape +=
                QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height).translated(origin);
        return shape;
    }

    // Every window the filter keeps, composited bottom to top.
    void composite(const ContentFilter &filter, QRect area)
    {
        if (!redirected) {
            // Automatic redirection keeps every window's pixels in its own pixmap, which a
            // compositing manager (manual redirection) does as well; the screen looks the same.
            // Done on the first composited picture, not before, so that a desktop without a
            // compositor is not redirected for mere listings; the windows then repaint what others
            // covered (on their Expose events), and until they have, those parts show the cover.
            xcb_composite_redirect_subwindows(connection, root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            redirected = true;
        }
        std::set<std::uint32_t> excluded(filter.excludedWindowIds.begin(), filter.excludedWindowIds.end());
        for (const std::uint32_t marked : windowsLeftOutOfCapture())
            excluded.insert(marked);

        // Which client each top-level window holds.
        std::map<xcb_window_t, xcb_window_t> clientOfTop;
        for (const auto &[client, top] : topLevelsOf(clientsBottomToTop()))
            clientOfTop[top] = client;
        std::set<std::uint32_t> kept;
        std::set<std::uint32_t> keptPids;
        if (filter.keptWindowIds) {
            kept.insert(filter.keptWindowIds->begin(), filter.keptWindowIds->end());
            for (const auto &[top, client] : clientOfTop)
                if (kept.contains(client) || kept.contains(top))
                    keptPids.insert(pid(client));
            keptPids.erase(0);
            // Dialogs of a kept window stay with it.
            for (const auto &[top, client] : clientOfTop) {
                const auto transient = property(client, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
                if (transient && kept.contains(transient->word().value_or(0)))
                    kept.insert(client);
            }
        }
        const std::uint32_t ownPid = std::uint32_t(getpid());

        auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root()), nullptr));
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Every window's state, geometry and shape asked at once, the replies read in stacking order.
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        std::vector<xcb_get_geometry_cookie_t> geometryCookies;
        std::vector<xcb_shape_get_rectangles_cookie_t> shapeCookies;
        for (int index = 0; index < count; ++index) {
            attributeCookies.push_back(xcb_get_window_attributes(connection, children[index]));
            geometryCookies.push_back(xcb_get_geometry(connection, children[index]));
            if (hasShape)
                shapeCookies.push_back(xcb_shape_get_rectangles(connection, children[index], XCB_SHAPE_SK_BOUNDING));
        }
        for (int index = 0; index < count; ++index) {
            const xcb_window_t top = children[index];
            auto attributes = owned(xcb_get_window_attributes_reply(connection, attributeCookies[index], nullptr));
            auto geometry = owned(xcb_get_geometry_reply(connection, geometryCookies[index], nullptr));
            const std::optional<QRegion> shape =
                hasShape ? readShape(shapeCookies[std::size_t(index)], geometry.get()) : std::nullopt;
            const auto found = clientOfTop.find(top);
            const xcb_window_t client = found == clientOfTop.end() ? XCB_NONE : found->second;
            if (excluded.contains(top) || (client && excluded.contains(client)))
                continue;
            if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || (geometry->depth != 24 && geometry->depth != 32))
                continue;
            const int border = geometry->border_width;
            const QRect outer(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
            const QRect visible = outer & area;
            if (visible.isEmpty())
                continue;
            // The owner is read only when a rule needs it: one request less per window.
            std::optional<std::uint32_t> owner;
            const auto ownerPid = [&] {
                if (!owner)
                    owner = pid(client ? client : top);
                return *owner;
            };
            if (filter.excludeCurrentProcess && ownerPid() == ownPid)
                continue;
            if (filter.keptWindowIds) {
                const bool keptWindow = kept.contains(top) || (client && kept.contains(client));
                const bool keptPopup =
                    !keptWindow && !client && attributes->override_redirect && keptPids.contains(ownerPid());
                if (!keptWindow && !keptPopup)
                    continue;
            }
            // A window closed meanwhile has no pixmap: the read fails and it is missing from the
            // picture. The errors of these unchecked requests are discarded below.
            const xcb_pixmap_t pixmap = xcb_generate_id(connection);
            xcb_composite_name_window_pixmap(connection, top, pixmap);
            draw(pixmap, outer.topLeft(), visible, area, geometry->depth == 32, shape);
            xcb_free_pixmap(connection, pixmap);
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            std::free(event);
    }

    void drawCursor(std::uint32_t *pixels, int stride, QRect area)
    {
        auto cursor =
            owned(xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr));
        if (!cursor)
            return;
        const QRect image(cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height);
        const QRect visible = image & area;
        const std::uint32_t *source = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        if (visible.isEmpty() ||
            xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get()) < cursor->width * cursor->height)
            return;
        for (int y = visible.top(); y <= visible.bottom(); ++y) {
            const std::uint32_t *from = source + std::size_t(y - image.y()) * cursor->width;
            auto *to = reinterpret_cast<std::uint32_t *>(reinterpret_cast<std::uint8_t *>(pixels) +
                                                         std::size_t(y - area.y()) * stride);
            for (int x = visible.left(); x <= visible.right(); ++x)
                to[x - area.x()] = over(from[x - image.x()], to[x - area.x()]);
        }
    }
};

X11ScreenCapturer::X11ScreenCapturer(std::unique_ptr<State> state)
    : state_(std::move(state))
{}

X11ScreenCapturer::~X11ScreenCapturer() = default;

Result<std::shared_ptr<X11ScreenCapturer>> X11ScreenCapturer::open(const QByteArray &displayName)
{
    if (displayName.isEmpty() && qgetenv("DISPLAY").isEmpty())
        return captureError(CaptureErrorCode::NoDisplay, QStringLiteral("no X display: DISPLAY is not set"));
    auto state = std::make_unique<State>();
    int screenNumber = 0;
    state->connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(state->connection))
        return captureError(CaptureErrorCode::NoDisplay, QStringLiteral("cannot connect to the X display"));
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(state->connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return captureError(CaptureErrorCode::NoDisplay, QStringLiteral("the X display has no such screen"));
    state->screen = screens.data;
    if (state->screen->root_depth != 24 && state->screen->root_depth != 32)
        return captureError(CaptureErrorCode::NoDisplay,
                            QStringLiteral("the X screen's depth %1 is not supported").arg(state->screen->root_depth));

    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies {};
    for (std::size_t i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(state->connection, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
    for (std::size_t i = 0; i < AtomCount; ++i) {
        auto atom = owned(xcb_intern_atom_reply(state->connection, cookies[i], nullptr));
        if (!atom)
            return captureError(CaptureErrorCode::NoDisplay, QStringLiteral("the X display stopped answering"));
        state->atoms[i] = atom->atom;
    }

    xcb_connection_t *c = state->connection;
    if (auto shm = owned(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)))
        state->hasShm = true;
    if (auto composite = owned(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr)))
        state->hasComposite = composite->major_version > 0 || composite->minor_version >= 2;
    if (auto fixes = owned(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr)))
        state->hasXfixes = fixes->major_version >= 2;
    if (auto randr = owned(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr)))
        state->hasMonitors = randr->major_version > 1 || randr->minor_version >= 5;
    if (auto shape = owned(xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr)))
        state->hasShape = true;
    return std::make_shared<X11ScreenCapturer>(std::move(state));
}

bool X11ScreenCapturer::isSupported() const
{
    return !xcb_connection_has_error(state_->connection);
}

Error X11ScreenCapturer::error() const
{
    return isSupported() ? Error {} : state_->broken();
}

Result<ShareableContent> X11ScreenCapturer::content()
{
    std::lock_guard guard(lock_);
    State &s = *state_;
    ShareableContent content;
    content.displays = s.displays(content.mainDisplayId);
    const auto desktop = s.property(s.root(), NetCurrentDesktop, XCB_ATOM_CARDINAL);
    const std::optional<std::uint32_t> currentDesktop = desktop ? desktop->word() : std::nullopt;
    auto clients = s.clientsBottomToTop();
    std::reverse(clients.begin(), clients.end());
    for (const xcb_window_t client : clients)
        if (auto window = s.window(client, currentDesktop))
            content.windows.push_back(std::move(*window));
    if (xcb_connection_has_error(s.connection))
        return s.broken();
    return content;
}

Result<VideoFrame> X11ScreenCapturer::grab(const ContentFilter &filter, QSize size, bool showsCursor)
{
    std::lock_guard guard(lock_);
    State &s = *state_;
    if (xcb_connection_has_error(s.connection))
        return s.broken();
    const QRect area = filter.area;
    if (area.isEmpty() || area.width() > VideoFrame::kMaxSide || area.height() > VideoFrame::kMaxSide)
        return captureError(CaptureErrorCode::InvalidArgument,
                            QStringLiteral("the capture area is empty or too large"));
    const bool plain = !filter.keptWindowIds && filter.excludedWindowIds.empty() && !filter.excludeCurrentProcess &&
                       windowsLeftOutOfCapture().empty() && s.rootRect().contains(area);
    const std::uint8_t *pixels = nullptr;
    int stride = 0;
    std::optional<State::Pixels> grabbed;
    if (plain) {
        grabbed = s.read(s.root(), area);
        if (!grabbed)
            return xcb_connection_has_error(s.connection)
                       ? s.broken()
                       : captureError(CaptureErrorCode::Failed, QStringLiteral("the screen grab failed"));
        pixels = grabbed->data;
        stride = grabbed->stride;
    } else {
        if (!s.hasComposite)
            return captureError(CaptureErrorCode::NoDisplay,
                                QStringLiteral("the X display lacks Composite: windows cannot be left out"));
        s.canvas.resize(std::size_t(area.width()) * area.height());
        s.drawBackground(area);
        s.composite(filter, area);
        if (xcb_connection_has_error(s.connection))
            return s.broken();
        pixels = reinterpret_cast<const std::uint8_t *>(s.canvas.data());
        stride = area.width() * 4;
    }
    if (showsCursor && s.hasXfixes)
        s.drawCursor(reinterpret_cast<std::uint32_t *>(const_cast<std::uint8_t *>(pixels)), stride, area);
    return s.scaler.scale(pixels, stride, area.size(), size);
}

} // namespace qv::capture
