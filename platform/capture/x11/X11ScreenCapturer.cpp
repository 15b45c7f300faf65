#include "platform/capture/x11/X11ScreenCapturer.h"

#include "platform/base/KernelThreadPool.h"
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
#include <utility>
#include <xcb/composite.h>
#include <xcb/damage.h>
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
        if (format != 32 || bytes.size() < 4)
            return values; // memcpy takes no null pointer, even for no bytes: an empty vector has one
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

// A row of opaque pixels, made opaque (a depth-24 pixmap leaves the fourth byte undefined).
inline void copyRow(const std::uint32_t *source, std::uint32_t *target, int width)
{
    for (int column = 0; column < width; ++column)
        target[column] = source[column] | 0xFF000000u;
}

// A row of premultiplied ARGB over opaque pixels. An overlay is mostly clear: eight pixels at a
// time are skipped when all are clear and copied when all are opaque.
inline void blendRow(const std::uint32_t *source, std::uint32_t *target, int width)
{
    constexpr int kRun = 8;
    int column = 0;
    for (; column + kRun <= width; column += kRun) {
        std::uint32_t any = 0;
        std::uint32_t all = ~0u;
        for (int i = 0; i < kRun; ++i) {
            any |= source[column + i];
            all &= source[column + i];
        }
        if ((any >> 24) == 0)
            continue;
        if ((all >> 24) == 0xFF)
            std::memcpy(target + column, source + column, kRun * 4);
        else
            for (int i = 0; i < kRun; ++i)
                target[column + i] = over(source[column + i], target[column + i]);
    }
    for (; column < width; ++column)
        target[column] = over(source[column], target[column]);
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
    bool hasDamage = false;
    xcb_xfixes_region_t damaged = XCB_NONE; // where a damage object's gathered region is fetched from
    bool redirected = false;
    std::vector<xcb_window_t> lastChildren; // the root's children at the last composited picture
    // The shared memory segment that grabs land in, grown on demand.
    xcb_shm_seg_t segment = 0;
    std::uint8_t *memory = nullptr;
    std::size_t memorySize = 0;
    FrameScaler scaler;
    // The composited pictures, handed out as frames when no scaling is asked for; one is drawn
    // again once no frame holds it.
    std::vector<std::shared_ptr<std::uint8_t[]>> canvases;
    QSize canvasSize;

    ~State()
    {
        releaseSegment();
        if (connection)
            xcb_disconnect(connection);
    }

    xcb_window_t root() const { return screen->root; }
    QRect rootRect() const { return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels); }

    // A canvas of `size` that no frame holds.
    std::shared_ptr<std::uint8_t[]> freeCanvas(QSize size)
    {
        constexpr std::size_t kMostCanvases = 3;
        if (size != canvasSize) {
            canvases.clear();
            canvasSize = size;
        }
        for (const auto &canvas : canvases)
            if (canvas.use_count() == 1)
                return canvas;
        std::shared_ptr<std::uint8_t[]> canvas(new std::uint8_t[std::size_t(size.width()) * size.height() * 4]);
        if (canvases.size() < kMostCanvases)
            canvases.push_back(canvas);
        return canvas;
    }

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
        return property(askProperty(window, atom, type));
    }
    xcb_get_property_cookie_t askProperty(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
    {
        return xcb_get_property(connection, 0, window, atom, type, 0, 1 << 16);
    }
    std::optional<Property> property(xcb_get_property_cookie_t cookie)
    {
        auto reply = owned(xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply || reply->type == XCB_NONE)
            return std::nullopt;
        const int length = xcb_get_property_value_length(reply.get());
        return Property {reply->type, reply->format,
                         QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length)};
    }

    // The manager's two client lists, asked at once: the stacking one when it keeps it.
    struct ClientLists {
        xcb_get_property_cookie_t stacking;
        xcb_get_property_cookie_t plain;
    };
    ClientLists askClients()
    {
        return {askProperty(root(), atoms[ClientListStacking], XCB_ATOM_WINDOW),
                askProperty(root(), atoms[ClientList], XCB_ATOM_WINDOW)};
    }
    std::vector<xcb_window_t> clients(ClientLists asked)
    {
        auto list = property(asked.stacking);
        auto fallback = property(asked.plain);
        if (!list)
            list = std::move(fallback);
        return list ? list->words() : std::vector<xcb_window_t> {};
    }
    std::vector<xcb_window_t> clientsBottomToTop() { return clients(askClients()); }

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

    // A window (or the root background) as the composited picture draws it.
    struct Layer {
        xcb_window_t window = XCB_NONE; // XCB_NONE for the root background
        xcb_drawable_t drawable = XCB_NONE;
        QRect outer;  // the drawable on the screen
        QRegion clip; // where it shows, inside the area and its shape
        bool blend = false;
        QRegion region; // of `clip`, what no opaque layer above covers: all that is read and drawn
    };
    std::vector<Layer> lastShown; // the layers the last composited picture drew

    // A blended window's pixels kept between pictures: an overlay is drawn on rarely and is mostly
    // clear, so it is read again only where it was drawn (its damage), and drawn only along the
    // runs of pixels that are not clear. Kept while the window shows in the same place.
    struct RetainedLayer {
        std::uint32_t damage = 0;
        QRect outer; // the window on the screen
        QRect rect;  // what is kept of it, on the screen
        std::vector<std::uint32_t> pixels;
        std::vector<std::vector<std::pair<int, int>>> runs; // per row, [begin, end) on the screen

        const std::uint32_t *row(int y) const { return pixels.data() + std::size_t(y - rect.y()) * rect.width(); }

        // Takes the rows of `part` (on the screen, inside `rect`) from `source`, packed, and finds
        // the runs of those rows again.
        void take(QRect part, const std::uint8_t *source)
        {
            for (int y = part.top(); y <= part.bottom(); ++y)
                std::memcpy(const_cast<std::uint32_t *>(row(y)) + (part.x() - rect.x()),
                            source + std::size_t(y - part.y()) * part.width() * 4, std::size_t(part.width()) * 4);
            for (int y = part.top(); y <= part.bottom(); ++y) {
                auto &found = runs[std::size_t(y - rect.y())];
                found.clear();
                const std::uint32_t *pixel = row(y);
                for (int x = 0; x < rect.width();) {
                    while (x < rect.width() && (pixel[x] >> 24) == 0)
                        ++x;
                    const int begin = x;
                    while (x < rect.width() && (pixel[x] >> 24) != 0)
                        ++x;
                    if (x > begin)
                        found.emplace_back(rect.x() + begin, rect.x() + x);
                }
            }
        }

        // Row `y` of the screen, columns [x, x + width), blended over `target`.
        void blend(int y, int x, int width, std::uint32_t *target) const
        {
            const std::uint32_t *source = row(y) - rect.x();
            for (const auto &[begin, end] : runs[std::size_t(y - rect.y())])
                for (int column = std::max(begin, x); column < std::min(end, x + width); ++column)
                    target[column - x] = over(source[column], target[column - x]);
        }
    };
    std::map<xcb_window_t, RetainedLayer> retained;

    void forget(std::map<xcb_window_t, RetainedLayer>::iterator kept)
    {
        xcb_damage_destroy(connection, kept->second.damage);
        retained.erase(kept);
    }

    // The pixels of one layer's region: its rectangles, or their bounding rectangle when there are
    // many (one request instead of a crowd of small ones), each read's rows packed.
    struct LayerPixels {
        std::vector<QRect> parts;         // what is drawn, in screen coordinates
        std::vector<QRect> read;          // what is read: `parts`, or their bounding rectangle alone
        std::vector<std::size_t> offsets; // where each read lands in the shared memory
        std::vector<xcb_shm_get_image_cookie_t> shmCookies;
        std::vector<xcb_get_image_cookie_t> plainCookies;
        std::vector<Reply<xcb_get_image_reply_t>> held; // read without shared memory
        std::vector<const std::uint8_t *> data;
        bool failed = false;
        // A retained blended window: read whole (`refill`) or where it was drawn since the last
        // picture (the damage fetched, then read in a further round trip).
        RetainedLayer *retained = nullptr;
        bool refill = false;
        std::optional<xcb_xfixes_fetch_region_cookie_t> damage;

        const std::uint8_t *pixelAt(std::size_t part, QPoint at) const
        {
            const std::size_t index = read.size() == 1 ? 0 : part;
            const QRect &from = read[index];
            return data[index] + (std::size_t(at.y() - from.y()) * from.width() + (at.x() - from.x())) * 4;
        }
    };

    // Top down, each layer keeps what the opaque layers above it leave showing; what none covers
    // is the background's.
    static QRegion occlude(std::vector<Layer> &layers, QRect area)
    {
        QRegion covered;
        for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
            layer->region = layer->clip - covered;
            if (!layer->blend)
                covered += layer->clip;
        }
        return QRegion(area) - covered;
    }

    // Asks for every layer's pixels at once, each read into its own part of the shared memory;
    // `awaitLayers` then takes the answers.
    std::vector<LayerPixels> askLayers(const std::vector<Layer> &layers)
    {
        constexpr int kMostReads = 8;
        std::vector<LayerPixels> pixels(layers.size());
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            LayerPixels &layer = pixels[i];
            layer.parts.assign(layers[i].region.begin(), layers[i].region.end());
            if (retains(layers[i])) {
                retain(layers[i], layer);
                // Room for the whole window, so that its damaged parts land in this segment too.
                layer.offsets.push_back(bytes);
                bytes += std::size_t(layer.retained->rect.width()) * layer.retained->rect.height() * 4;
                continue;
            }
            if (int(layer.parts.size()) > kMostReads)
                layer.read = {layers[i].region.boundingRect()};
            else
                layer.read = layer.parts;
            for (const QRect &rect : layer.read) {
                layer.offsets.push_back(bytes);
                bytes += std::size_t(rect.width()) * rect.height() * 4;
            }
        }
        readsShared = hasShm && bytes > 0 && ensureSegment(bytes);
        for (std::size_t i = 0; i < layers.size(); ++i)
            if (pixels[i].retained && !pixels[i].refill) {
                xcb_damage_subtract(connection, pixels[i].retained->damage, XCB_NONE, damaged);
                pixels[i].damage = xcb_xfixes_fetch_region(connection, damaged);
            }
        sendReads(pixels, layers);
        return pixels;
    }

    // Whether the last `askLayers` read into the shared memory.
    bool readsShared = false;

    void sendReads(std::vector<LayerPixels> &pixels, const std::vector<Layer> &layers)
    {
        for (std::size_t i = 0; i < layers.size(); ++i)
            for (std::size_t r = 0; r < pixels[i].read.size(); ++r) {
                const QRect rect = pixels[i].read[r].translated(-layers[i].outer.topLeft());
                if (readsShared)
                    pixels[i].shmCookies.push_back(xcb_shm_get_image(
                        connection, layers[i].drawable, std::int16_t(rect.x()), std::int16_t(rect.y()),
                        std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                        segment, std::uint32_t(pixels[i].offsets[r])));
                else
                    pixels[i].plainCookies.push_back(xcb_get_image(
                        connection, XCB_IMAGE_FORMAT_Z_PIXMAP, layers[i].drawable, std::int16_t(rect.x()),
                        std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u));
            }
    }

    // Blended windows are retained where the server can tell where they were drawn.
    bool retains(const Layer &layer) const { return hasDamage && hasShm && layer.blend && layer.window != XCB_NONE; }

    // The retained pixels of a blended window: kept from the last picture while the window shows
    // in the same place at the same size, else taken afresh, whole, watched for damage from this
    // read on.
    void retain(const Layer &layer, LayerPixels &pixels)
    {
        const QRect rect = layer.clip.boundingRect();
        auto found = retained.find(layer.window);
        if (found != retained.end() && (found->second.rect != rect || found->second.outer != layer.outer))
            forget(std::exchange(found, retained.end()));
        if (found == retained.end()) {
            RetainedLayer kept;
            kept.damage = xcb_generate_id(connection);
            xcb_damage_create(connection, kept.damage, layer.window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            kept.outer = layer.outer;
            kept.rect = rect;
            kept.pixels.assign(std::size_t(rect.width()) * rect.height(), 0);
            kept.runs.resize(std::size_t(rect.height()));
            found = retained.emplace(layer.window, std::move(kept)).first;
            pixels.refill = true;
            pixels.read = {rect};
        }
        pixels.retained = &found->second;
    }

    void awaitLayers(std::vector<LayerPixels> &pixels, const std::vector<Layer> &layers)
    {
        awaitReads(pixels);
        // The retained windows' damaged parts, read together in one more round trip.
        std::vector<LayerPixels> damagedParts(pixels.size());
        bool anyDamage = false;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            LayerPixels &layer = pixels[i];
            if (!layer.retained)
                continue;
            RetainedLayer &kept = *layer.retained;
            if (layer.refill) {
                if (!layer.failed)
                    kept.take(kept.rect, layer.data.front());
                continue;
            }
            auto region = owned(xcb_xfixes_fetch_region_reply(connection, *layer.damage, nullptr));
            if (!region) {
                layer.failed = true;
                continue;
            }
            const xcb_rectangle_t *rectangles = xcb_xfixes_fetch_region_rectangles(region.get());
            std::size_t offset = layer.offsets.front();
            for (int r = 0; r < xcb_xfixes_fetch_region_rectangles_length(region.get()); ++r) {
                const QRect part = QRect(rectangles[r].x, rectangles[r].y, rectangles[r].width, rectangles[r].height)
                                       .translated(kept.outer.topLeft()) &
                                   kept.rect;
                if (part.isEmpty())
                    continue;
                damagedParts[i].read.push_back(part);
                damagedParts[i].offsets.push_back(offset);
                offset += std::size_t(part.width()) * part.height() * 4;
                anyDamage = true;
            }
        }
        if (!anyDamage)
            return;
        sendReads(damagedParts, layers);
        awaitReads(damagedParts);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (damagedParts[i].failed) {
                pixels[i].failed = true;
                continue;
            }
            for (std::size_t r = 0; r < damagedParts[i].read.size(); ++r)
                pixels[i].retained->take(damagedParts[i].read[r], damagedParts[i].data[r]);
        }
    }

    void awaitReads(std::vector<LayerPixels> &pixels)
    {
        for (LayerPixels &layer : pixels)
            for (std::size_t r = 0; r < layer.read.size(); ++r) {
                const std::size_t size = std::size_t(layer.read[r].width()) * layer.read[r].height() * 4;
                if (!layer.shmCookies.empty()) {
                    auto reply = owned(xcb_shm_get_image_reply(connection, layer.shmCookies[r], nullptr));
                    layer.failed = layer.failed || !reply;
                    layer.data.push_back(memory + layer.offsets[r]);
                } else {
                    auto reply = owned(xcb_get_image_reply(connection, layer.plainCookies[r], nullptr));
                    const bool whole = reply && std::size_t(xcb_get_image_data_length(reply.get())) >= size;
                    layer.failed = layer.failed || !whole;
                    layer.data.push_back(whole ? xcb_get_image_data(reply.get()) : nullptr);
                    layer.held.push_back(std::move(reply));
                }
            }
    }

    // The reads of a composited picture, drawn later (`paint`), with the shared memory they lie in
    // unchanged until then.
    struct Composition {
        QRect area;
        QRegion black;
        std::vector<Layer> layers;
        std::vector<LayerPixels> pixels;
    };

    // Draws the screen's rows [top, bottom) of the picture into `target` (row `top` first, a row
    // the area's width): black where nothing shows, then the layers bottom to top. Each row is
    // written by one call alone, so bands of rows can be drawn at once.
    static void paint(const Composition &picture, std::uint32_t *target, int top, int bottom)
    {
        const QRect area = picture.area;
        const auto &layers = picture.layers;
        const auto &pixels = picture.pixels;
        const QRect band(area.x(), top, area.width(), bottom - top);
        const auto rows = [&](const QRect &rect, auto &&each) {
            const QRect part = rect & band;
            for (int row = part.top(); row <= part.bottom(); ++row)
                each(target + std::size_t(row - top) * area.width() + (part.x() - area.x()), part.x(), row,
                     part.width());
        };
        for (const QRect &rect : picture.black)
            rows(rect, [](std::uint32_t *target, int, int, int width) { std::fill_n(target, width, 0xFF000000u); });
        for (std::size_t i = 0; i < layers.size(); ++i)
            for (std::size_t p = 0; p < pixels[i].parts.size(); ++p)
                rows(pixels[i].parts[p], [&](std::uint32_t *target, int x, int row, int width) {
                    if (pixels[i].retained)
                        return pixels[i].retained->blend(row, x, width, target);
                    const auto *source = reinterpret_cast<const std::uint32_t *>(pixels[i].pixelAt(p, {x, row}));
                    if (layers[i].blend)
                        blendRow(source, target, width);
                    else
                        copyRow(source, target, width);
                });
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

    // What the composited picture asks of each child of the root, all at once.
    struct WindowQueries {
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        std::vector<xcb_shape_get_rectangles_cookie_t> shapes; // empty without SHAPE
        std::vector<xcb_query_tree_cookie_t> trees;

        void discard(xcb_connection_t *connection) const
        {
            for (const auto &cookie : attributes)
                xcb_discard_reply(connection, cookie.sequence);
            for (const auto &cookie : geometries)
                xcb_discard_reply(connection, cookie.sequence);
            for (const auto &cookie : shapes)
                xcb_discard_reply(connection, cookie.sequence);
            for (const auto &cookie : trees)
                xcb_discard_reply(connection, cookie.sequence);
        }
    };
    WindowQueries askWindows(const std::vector<xcb_window_t> &windows)
    {
        WindowQueries queries;
        for (const xcb_window_t window : windows) {
            queries.attributes.push_back(xcb_get_window_attributes(connection, window));
            queries.geometries.push_back(xcb_get_geometry(connection, window));
            if (hasShape)
                queries.shapes.push_back(xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_BOUNDING));
            queries.trees.push_back(xcb_query_tree(connection, window));
        }
        return queries;
    }

    // Every window the filter keeps, bottom to top, over the root background: the layers of the
    // composited picture, each clipped to the area and its shape.
    std::vector<Layer> layersOf(const ContentFilter &filter, QRect area)
    {
        std::set<std::uint32_t> excluded(filter.excludedWindowIds.begin(), filter.excludedWindowIds.end());
        for (const std::uint32_t marked : windowsLeftOutOfCapture())
            excluded.insert(marked);

        // Each round trip waits behind whatever the server is busy with, so the client lists, the
        // root's children and its background are asked together with what the last picture's
        // children hold (their state, geometry, shape and children), which serves when the
        // children are still the same.
        const ClientLists clientLists = askClients();
        const auto treeCookie = xcb_query_tree(connection, root());
        const auto rootPixmapCookie = askProperty(root(), atoms[RootPixmap], XCB_ATOM_PIXMAP);
        WindowQueries queries = askWindows(lastChildren);
        const std::vector<xcb_window_t> listed = clients(clientLists);
        auto tree = owned(xcb_query_tree_reply(connection, treeCookie, nullptr));
        const auto rootPixmap = property(rootPixmapCookie);
        const xcb_window_t *childList = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        const std::vector<xcb_window_t> children(childList,
                                                 childList + (tree ? xcb_query_tree_children_length(tree.get()) : 0));
        if (children != lastChildren) {
            queries.discard(connection);
            queries = askWindows(children);
            lastChildren = children;
        }
        const std::size_t count = children.size();

        // Which top-level window holds each client: itself, or the frame that is its parent (as
        // most managers have it); the clients nested deeper are walked up to the root.
        std::map<xcb_window_t, xcb_window_t> topOfClient;
        const std::set<xcb_window_t> clientSet(listed.begin(), listed.end());
        for (std::size_t index = 0; index < count; ++index) {
            auto childTree = owned(xcb_query_tree_reply(connection, queries.trees[index], nullptr));
            if (clientSet.contains(children[index]))
                topOfClient[children[index]] = children[index];
            if (!childTree)
                continue;
            const xcb_window_t *inner = xcb_query_tree_children(childTree.get());
            for (int i = 0; i < xcb_query_tree_children_length(childTree.get()); ++i)
                if (clientSet.contains(inner[i]))
                    topOfClient[inner[i]] = children[index];
        }
        std::vector<xcb_window_t> nested;
        for (const xcb_window_t client : listed)
            if (!topOfClient.contains(client))
                nested.push_back(client);
        if (!nested.empty())
            topOfClient.merge(topLevelsOf(nested));
        std::map<xcb_window_t, xcb_window_t> clientOfTop;
        for (const auto &[client, top] : topOfClient)
            clientOfTop[top] = client;
        std::set<std::uint32_t> kept;
        std::set<std::uint32_t> keptPids;
        if (filter.keptWindowIds) {
            kept.insert(filter.keptWindowIds->begin(), filter.keptWindowIds->end());
            // The kept clients' owners and every client's dialog hint, asked at once.
            std::vector<xcb_get_property_cookie_t> ownerCookies;
            std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> transientCookies;
            for (const auto &[top, client] : clientOfTop) {
                if (kept.contains(client) || kept.contains(top))
                    ownerCookies.push_back(askProperty(client, atoms[NetWmPid], XCB_ATOM_CARDINAL));
                transientCookies.emplace_back(client, askProperty(client, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW));
            }
            for (const auto &cookie : ownerCookies) {
                const auto owner = property(cookie);
                keptPids.insert(owner ? owner->word().value_or(0) : 0);
            }
            keptPids.erase(0);
            // Dialogs of a kept window stay with it.
            for (const auto &[client, cookie] : transientCookies) {
                const auto transient = property(cookie);
                if (transient && kept.contains(transient->word().value_or(0)))
                    kept.insert(client);
            }
        }
        const std::uint32_t ownPid = std::uint32_t(getpid());

        // The windows that show in the area, with their owners asked at once where a rule needs them.
        struct Candidate {
            xcb_window_t top;
            QRect outer;
            QRegion clip;
            bool blend;
            bool keptWindow;
            bool popup; // an unmanaged window, kept when its owner's windows are
            std::optional<xcb_get_property_cookie_t> owner;
        };
        std::vector<Candidate> candidates;
        for (std::size_t index = 0; index < count; ++index) {
            const xcb_window_t top = children[index];
            auto attributes = owned(xcb_get_window_attributes_reply(connection, queries.attributes[index], nullptr));
            auto geometry = owned(xcb_get_geometry_reply(connection, queries.geometries[index], nullptr));
            const std::optional<QRegion> shape =
                hasShape ? readShape(queries.shapes[index], geometry.get()) : std::nullopt;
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
            const bool keptWindow = kept.contains(top) || (client && kept.contains(client));
            const bool popup = !client && attributes->override_redirect;
            if (filter.keptWindowIds && !keptWindow && !popup)
                continue;
            Candidate candidate {
                top,   outer,       shape ? (*shape & visible) : QRegion(visible), geometry->depth == 32, keptWindow,
                popup, std::nullopt};
            if (filter.excludeCurrentProcess || (filter.keptWindowIds && !keptWindow))
                candidate.owner = askProperty(client ? client : top, atoms[NetWmPid], XCB_ATOM_CARDINAL);
            candidates.push_back(std::move(candidate));
        }

        std::vector<Layer> layers;
        const QRect background = area & rootRect();
        const auto pixmap = rootPixmap ? rootPixmap->word() : std::nullopt;
        if (pixmap && *pixmap != XCB_NONE && !background.isEmpty())
            layers.push_back(Layer {XCB_NONE, *pixmap, rootRect(), QRegion(background), false, {}});
        for (const Candidate &candidate : candidates) {
            std::uint32_t ownerPid = 0;
            if (candidate.owner) {
                const auto owner = property(*candidate.owner);
                ownerPid = owner ? owner->word().value_or(0) : 0;
            }
            if (filter.excludeCurrentProcess && ownerPid == ownPid)
                continue;
            if (filter.keptWindowIds && !candidate.keptWindow && !keptPids.contains(ownerPid))
                continue;
            if (!candidate.clip.isEmpty())
                layers.push_back(Layer {candidate.top, XCB_NONE, candidate.outer, candidate.clip, candidate.blend, {}});
        }
        return layers;
    }

    // Every window the filter keeps, read to be composited bottom to top over the area. Only what
    // shows is read: the parts that opaque windows above cover are skipped, and so are the
    // background and the windows that nothing of shows.
    Composition composite(const ContentFilter &filter, QRect area)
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
        // The last picture's reads are asked again before anything else, and serve when this
        // picture shows the same windows in the same places: the pixels then come back with the
        // windows' state, in the same round trip.
        std::vector<xcb_pixmap_t> named;
        const auto name = [&](Layer &layer) {
            if (layer.window == XCB_NONE)
                return;
            layer.drawable = xcb_generate_id(connection);
            xcb_composite_name_window_pixmap(connection, layer.window, layer.drawable);
            named.push_back(layer.drawable);
        };
        std::vector<Layer> guessed = std::move(lastShown);
        for (Layer &layer : guessed)
            name(layer);
        std::vector<LayerPixels> guessedPixels = askLayers(guessed);
        std::vector<Layer> layers = layersOf(filter, area);
        awaitLayers(guessedPixels, guessed);
        const auto sameAsGuessed = [&](const std::vector<Layer> &shown) {
            return std::ranges::equal(shown, guessed, [](const Layer &a, const Layer &b) {
                return a.window == b.window && (a.window != XCB_NONE || a.drawable == b.drawable) &&
                       a.outer == b.outer && a.blend == b.blend && a.region == b.region;
            });
        };
        std::vector<Layer> shown;
        std::vector<LayerPixels> pixels;
        QRegion black;
        // A window closed meanwhile has no pixmap: its read fails and the picture is read again
        // without it, showing what lay beneath. Each pass drops a window, so the passes end. The
        // errors of these unchecked requests are discarded below.
        for (;;) {
            black = occlude(layers, area);
            shown.clear();
            for (const Layer &layer : layers)
                if (!layer.region.isEmpty())
                    shown.push_back(layer);
            if (!guessed.empty() && sameAsGuessed(shown)) {
                shown = std::move(guessed);
                pixels = std::move(guessedPixels);
            } else {
                for (Layer &layer : shown)
                    name(layer);
                pixels = askLayers(shown);
                awaitLayers(pixels, shown);
            }
            guessed.clear();
            std::set<xcb_window_t> gone;
            for (std::size_t i = 0; i < shown.size(); ++i)
                if (pixels[i].failed && shown[i].window != XCB_NONE)
                    gone.insert(shown[i].window);
            if (gone.empty())
                break;
            std::erase_if(layers, [&](const Layer &layer) { return gone.contains(layer.window); });
        }
        lastShown = shown;
        // Windows that no longer show as they were are taken afresh when they show again.
        for (auto kept = retained.begin(); kept != retained.end();) {
            const bool showing = std::ranges::any_of(
                shown, [&](const Layer &layer) { return layer.window == kept->first && retains(layer); });
            if (showing)
                ++kept;
            else
                forget(std::exchange(kept, std::next(kept)));
        }
        // A root background that cannot be read is black.
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (pixels[i].failed) {
                black += shown[i].region;
                pixels[i].parts.clear();
            }
        for (const xcb_pixmap_t pixmap : named)
            xcb_free_pixmap(connection, pixmap);
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            std::free(event);
        return Composition {area, std::move(black), std::move(shown), std::move(pixels)};
    }

    // The pointer, asked before the picture so that its answer comes with the picture's.
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> askCursor(bool showsCursor)
    {
        return showsCursor && hasXfixes ? std::optional(xcb_xfixes_get_cursor_image(connection)) : std::nullopt;
    }

    // The pointer's image where it is on the screen; nothing when it was not asked or not answered.
    struct Cursor {
        QRect image;
        Reply<xcb_xfixes_get_cursor_image_reply_t> reply;
    };
    std::optional<Cursor> cursor(std::optional<xcb_xfixes_get_cursor_image_cookie_t> asked)
    {
        if (!asked)
            return std::nullopt;
        auto reply = owned(xcb_xfixes_get_cursor_image_reply(connection, *asked, nullptr));
        if (!reply || xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()) < reply->width * reply->height)
            return std::nullopt;
        const QRect image(reply->x - reply->xhot, reply->y - reply->yhot, reply->width, reply->height);
        return Cursor {image, std::move(reply)};
    }

    // The pointer over the screen's rows [top, bottom) of the picture of `area`, drawn into
    // `target` (row `top` first, a row the area's width).
    static void drawCursor(const std::optional<Cursor> &cursor, std::uint32_t *target, QRect area, int top, int bottom)
    {
        if (!cursor)
            return;
        const QRect visible = cursor->image & area & QRect(area.x(), top, area.width(), bottom - top);
        const std::uint32_t *source = xcb_xfixes_get_cursor_image_cursor_image(cursor->reply.get());
        for (int y = visible.top(); y <= visible.bottom(); ++y) {
            const std::uint32_t *from = source + std::size_t(y - cursor->image.y()) * cursor->image.width();
            std::uint32_t *to = target + std::size_t(y - top) * area.width() - area.x();
            for (int x = visible.left(); x <= visible.right(); ++x)
                to[x] = over(from[x - cursor->image.x()], to[x]);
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
    if (auto damage = owned(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        damage && state->hasXfixes) {
        state->hasDamage = true;
        state->damaged = xcb_generate_id(c);
        xcb_xfixes_create_region(c, state->damaged, 0, nullptr);
    }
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
    return grabAs(filter, size, showsCursor, PixelFormat::BGRA);
}

Result<VideoFrame> X11ScreenCapturer::grabI420(const ContentFilter &filter, QSize size, bool showsCursor)
{
    return grabAs(filter, size, showsCursor, PixelFormat::I420);
}

Result<VideoFrame> X11ScreenCapturer::grabAs(const ContentFilter &filter, QSize size, bool showsCursor,
                                             PixelFormat format)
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
    if (!plain && !s.hasComposite)
        return captureError(CaptureErrorCode::NoDisplay,
                            QStringLiteral("the X display lacks Composite: windows cannot be left out"));
    const auto askedCursor = s.askCursor(showsCursor);
    if (plain) {
        const auto grabbed = s.read(s.root(), area);
        if (!grabbed) {
            if (askedCursor)
                xcb_discard_reply(s.connection, askedCursor->sequence);
            return xcb_connection_has_error(s.connection)
                       ? s.broken()
                       : captureError(CaptureErrorCode::Failed, QStringLiteral("the screen grab failed"));
        }
        State::drawCursor(s.cursor(askedCursor),
                          reinterpret_cast<std::uint32_t *>(const_cast<std::uint8_t *>(grabbed->data)), area, area.y(),
                          area.y() + area.height());
        return format == PixelFormat::I420 ? s.scaler.scaleI420(grabbed->data, grabbed->stride, area.size(), size)
                                           : s.scaler.scale(grabbed->data, grabbed->stride, area.size(), size);
    }
    const State::Composition picture = s.composite(filter, area);
    const auto cursor = s.cursor(askedCursor);
    if (xcb_connection_has_error(s.connection))
        return s.broken();
    // The picture's rows [top, bottom), 0 its first.
    const auto draw = [&](int top, int bottom, std::uint32_t *rows) {
        State::paint(picture, rows, area.y() + top, area.y() + bottom);
        State::drawCursor(cursor, rows, area, area.y() + top, area.y() + bottom);
    };
    if (format == PixelFormat::I420 && FrameScaler::drawsI420(area.size(), size))
        return s.scaler.scaleI420(draw, area.size(), size);
    const auto canvas = s.freeCanvas(area.size());
    auto *pixels = reinterpret_cast<std::uint32_t *>(canvas.get());
    // Large pictures are drawn in bands of rows on a few threads: their copies take longer than
    // waking the threads.
    constexpr int kPixelsForThreads = 256 * 1024;
    const auto band = [&](int begin, int end) { draw(begin, end, pixels + std::size_t(begin) * area.width()); };
    if (area.width() * area.height() >= kPixelsForThreads)
        KernelThreadPool::shared().parallelFor(area.height(), band);
    else
        band(0, area.height());
    const int stride = area.width() * 4;
    if (format == PixelFormat::I420)
        return s.scaler.scaleI420(canvas.get(), stride, area.size(), size);
    if (size != area.size())
        return s.scaler.scale(canvas.get(), stride, area.size(), size);
    // Every pixel is drawn opaque: the picture is the frame.
    const VideoFrame::PlaneRef plane {canvas.get(), stride};
    return VideoFrame::wrap(PixelFormat::BGRA, size.width(), size.height(), 0, std::span(&plane, 1), canvas);
}

} // namespace qv::capture
