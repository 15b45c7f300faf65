/*
 * Loads cover pictures over HTTP and keeps them in a bounded, least-recently-used store. A load
 * goes through the cached pictures, the failed URLs and the URL check before it sends a request;
 * the answer is decoded on a serial queue, stored, and passed to the caller on the main thread.
 * All of this shares one store behind one mutex.
 */
#include "app/Shared/Cards/MeetingCoverCache.h"

#include "platform/base/Executor.h"
#include "platform/base/HttpClient.h"
#include "platform/base/SerialQueue.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <list>
#include <mutex>

namespace {

constexpr int kCountLimit = 240;
// 64 × 1024 × 1024. A 1280 × 720 picture at pixel ratio 1 costs 3,686,400, so 18 of them fit and a
// 19th pushes out the oldest.
constexpr qint64 kCostLimit = 67'108'864;

// The pictures, least recently used first, and the failed URLs; touched from the decode queue and
// the main thread under `lock`.
struct Store {
    // Each entry sits beside an iterator to its place in `order`, which std::list keeps valid
    // while other nodes come, go or move. Every URL is in both containers or in neither, and
    // totalCost is the sum of the entries' costs.
    struct Entry {
        QImage image;
        qint64 cost = 0;
    };

    std::mutex lock;
    std::list<QString> order; // least recently used first
    QHash<QString, std::pair<Entry, std::list<QString>::iterator>> images;
    qint64 totalCost = 0;
    QSet<QString> failed;

    void erase(const QString &url)
    {
        const auto found = images.find(url);
        if (found == images.end())
            return;
        totalCost -= found->first.cost;
        // From the eviction loop `url` refers to the very string in this list node, so it must not
        // be read after this line; the hash entry is removed by iterator.
        order.erase(found->second);
        images.erase(found);
    }

    // Cost: width × height × 4 in device-independent pixels, at least 1.
    void put(const QString &url, const QImage &image)
    {
        const QSizeF points = image.deviceIndependentSize();
        const qint64 cost = std::max<qint64>(1, qint64(std::ceil(points.width() * points.height() * 4)));
        // The old picture for this URL goes first, or its cost would count against its own
        // replacement.
        erase(url);
        while (!order.empty() && (qsizetype(images.size()) >= kCountLimit || totalCost + cost > kCostLimit))
            erase(order.front());
        if (cost > kCostLimit)
            return;
        order.push_back(url);
        images.insert(url, {Entry {image, cost}, std::prev(order.end())});
        totalCost += cost;
    }

    std::optional<QImage> get(const QString &url)
    {
        const auto found = images.find(url);
        if (found == images.end())
            return std::nullopt;
        // Moves the node to the most recent end without invalidating the stored iterator. Lookups
        // therefore change the store and need the lock like any write.
        order.splice(order.end(), order, found->second);
        return found->first.image;
    }
};

Store &store()
{
    // Never deleted, so a decode still running at exit cannot meet a destroyed store.
    static Store *s = new Store;
    return *s;
}

qv::SerialQueue &decodeQueue()
{
    static qv::SerialQueue *queue = new qv::SerialQueue(QStringLiteral("meeting.covers"));
    return *queue;
}

void markFailed(const QString &url)
{
    // Takes the lock itself, and std::mutex is not recursive: never call this, cached or hasFailed
    // while holding it.
    std::lock_guard guard(store().lock);
    store().failed.insert(url);
}

// Decoded within Qt's allocation limit, so a picture that claims enormous dimensions is refused.
std::optional<QImage> decode(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > MeetingCoverCache::kMaxBodyBytes)
        return std::nullopt;
    QBuffer buffer;
    // Must come before open, since QBuffer ignores setData once it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0)
        return std::nullopt;
    return image;
}

} // namespace

namespace MeetingCoverCache {

void load(const QString &url, std::function<void(const QImage &)> completion)
{
    if (url.isEmpty())
        return;
    if (const std::optional<QImage> hit = cached(url))
        return completion(*hit);
    if (hasFailed(url))
        return;
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return markFailed(url);
    qv::HttpRequest request;
    request.url = parsed;
    qv::HttpClient::shared().send(std::move(request), decodeQueue(),
                                  [url, completion = std::move(completion)](qv::Result<qv::HttpResponse> answer) {
                                      // A failed request and a body that is no picture, such as an
                                      // HTML error page, end the same way.
                                      const std::optional<QImage> image = answer ? decode(answer->body) : std::nullopt;
                                      if (!image)
                                          return markFailed(url);
                                      {
                                          // The inner block gives the lock back before the
                                          // handoff, because a completion that uses the cache
                                          // again would need the same mutex.
                                          std::lock_guard guard(store().lock);
                                          store().put(url, *image);
                                      }
                                      qv::onMain([completion, image = *image] { completion(image); });
                                  });
}

void seed(const QString &url, const QImage &image)
{
    // One lock for both steps, so no other thread sees the picture stored while the URL still
    // counts as failed.
    std::lock_guard guard(store().lock);
    store().put(url, image);
    store().failed.remove(url);
}

std::optional<QImage> cached(const QString &url)
{
    std::lock_guard guard(store().lock);
    return store().get(url);
}

bool hasFailed(const QString &url)
{
    std::lock_guard guard(store().lock);
    return store().failed.contains(url);
}

} // namespace MeetingCoverCache
