/*
 * Lets a test drive an H265ShareReceiver from both sides without a network. Units and share events
 * go in through ScriptedTransport; what comes out is read from RecordingReceiverDelegate, or from
 * a picture compared with the test card. ReceivingShare stands between them, owning the receiver
 * and holding the delegate. The transport and the delegate each guard their state with a mutex, so
 * the test may read it while another thread writes.
 */
#pragma once

// What the receiver tests share: a transport whose relay side the test plays, a share service
// that owns a receiver, a delegate that writes down its reports, and a test card.
#include "sdk/ScreenShare/H265ShareReceiver.h"
#include "sdk/ScreenShare/ScreenShareTransport.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace qv::test {

// The relay side is played by the test: it calls the callbacks the receiver installed.
class ScriptedTransport final : public Quorvane::ScreenShareTransport {
public:
    // Atomic, so a test can poll the counts while the receiver calls from another thread.
    std::atomic<int> connects {0};
    std::atomic<int> resyncs {0};

    // Connecting succeeds at once: `onConnected` runs on the caller's thread before connect()
    // returns. The room, role and error callback are ignored, so a refused connection cannot be
    // played with this class.
    void connect(const QString &, Quorvane::ScreenShareRole, const std::optional<QString> &,
                 const std::optional<QString> &, ConnectedCallback onConnected, ErrorCallback) override
    {
        ++connects;
        if (onConnected)
            onConnected();
    }
    void sendFrame(const QByteArray &) override {}
    void sendSize(std::int64_t, std::int64_t) override {}
    void requestResync() override { ++resyncs; }
    void close() override {}

    BytesCallback onFrame() const override { return get(onFrame_); }
    void setOnFrame(BytesCallback c) override { set(onFrame_, std::move(c)); }
    BytesCallback onAudio() const override { return get(onAudio_); }
    void setOnAudio(BytesCallback c) override { set(onAudio_, std::move(c)); }
    ResizeCallback onResize() const override { return get(onResize_); }
    void setOnResize(ResizeCallback c) override { set(onResize_, std::move(c)); }
    DisconnectedCallback onDisconnected() const override { return get(onDisconnected_); }
    void setOnDisconnected(DisconnectedCallback c) override { set(onDisconnected_, std::move(c)); }
    ShareCallback onShareStarted() const override { return get(onShareStarted_); }
    void setOnShareStarted(ShareCallback c) override { set(onShareStarted_, std::move(c)); }
    ShareCallback onShareEnded() const override { return get(onShareEnded_); }
    void setOnShareEnded(ShareCallback c) override { set(onShareEnded_, std::move(c)); }
    ShareReplacedCallback onShareReplaced() const override { return get(onShareReplaced_); }
    void setOnShareReplaced(ShareReplacedCallback c) override { set(onShareReplaced_, std::move(c)); }

    // Like the two methods below, this copies the callback under the lock and calls it after
    // unlocking. The mutex is not recursive, so a callback that used a getter or setter of this
    // transport would deadlock if it ran under the lock. With no callback installed the event is
    // dropped. Audio, resize, replacement and disconnection have no such helper: a test calls what
    // the getter returns, if it is set.
    void frame(const QByteArray &unit) const
    {
        if (auto c = onFrame())
            c(unit);
    }
    void shareStarted(const QString &id) const
    {
        if (auto c = onShareStarted())
            c(id);
    }
    void shareEnded(const QString &id) const
    {
        if (auto c = onShareEnded())
            c(id);
    }

private:
    // Returns a copy, which stays usable when another thread installs a new callback meanwhile.
    template <class T> T get(const T &field) const
    {
        std::lock_guard guard(lock_);
        return field;
    }
    template <class T> void set(T &field, T value)
    {
        std::lock_guard guard(lock_);
        field = std::move(value);
    }

    mutable std::mutex lock_;
    BytesCallback onFrame_;
    BytesCallback onAudio_;
    ResizeCallback onResize_;
    DisconnectedCallback onDisconnected_;
    ShareCallback onShareStarted_;
    ShareCallback onShareEnded_;
    ShareReplacedCallback onShareReplaced_;
};

// The smallest share service around a receiver, as the H.265 service will own it.
class ReceivingShare final : public Quorvane::ScreenShare, public std::enable_shared_from_this<ReceivingShare> {
public:
    // Works in two steps because create() takes a shared_ptr to the share, which exists only once
    // make_shared() has returned. A share built without make() has a null `receiver`, which the
    // forwarding methods below dereference unchecked.
    static std::shared_ptr<ReceivingShare> make(Clock &clock, Scheduler &scheduler)
    {
        auto share = std::make_shared<ReceivingShare>();
        share->receiver = Quorvane::H265ShareReceiver::create(share, clock, scheduler);
        return share;
    }

    std::shared_ptr<Quorvane::ScreenShareDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<Quorvane::ScreenShareDelegate> &d) override { delegate_ = d; }
    void start(const Quorvane::ScreenShareConfig &config) override { receiver->start(config); }
    void stop() override { receiver->stop(); }
    QWidget *createReceiveView() override { return receiver->createReceiveView(); }
    void clearRemoteShare() override { receiver->clearRemoteShare(); }

    std::shared_ptr<Quorvane::H265ShareReceiver> receiver;

private:
    // Does not keep the delegate alive: the test must hold it, or delegate() returns null.
    std::weak_ptr<Quorvane::ScreenShareDelegate> delegate_;
};

// One line per report.
class RecordingReceiverDelegate final : public Quorvane::ScreenShareDelegate {
public:
    QStringList lines() const
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    // Matches the start of a line, so "started" counts the starts of all shares and "started a"
    // also counts one with the id "ab". lines() hands over a copy, so the loop runs without the
    // lock.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

    void onConnect(Quorvane::ScreenShare &, const QString &roomId) override { add("connect " + roomId); }
    void onError(Quorvane::ScreenShare &, const Quorvane::QuorvaneError &e) override { add("error " + e.reason); }
    void onResize(Quorvane::ScreenShare &, std::int64_t w, std::int64_t h) override
    {
        add(QStringLiteral("resize %1x%2").arg(w).arg(h));
    }
    void onStartRemoteShare(Quorvane::ScreenShare &, const QString &id) override { add("started " + id); }
    void onEndRemoteShare(Quorvane::ScreenShare &, const QString &id) override { add("ended " + id); }
    void onReceiveShareAudio(Quorvane::ScreenShare &, const QByteArray &pcm, int rate, int channels) override
    {
        // Only the size in bytes is kept, not the samples: 960 bytes of mono at 48000 Hz become
        // "audio 960 48000 1".
        add(QStringLiteral("audio %1 %2 %3").arg(pcm.size()).arg(rate).arg(channels));
    }

private:
    void add(const QString &line)
    {
        std::lock_guard guard(lock_);
        lines_ << line;
    }
    mutable std::mutex lock_;
    QStringList lines_;
};

// Four quadrants: red, green / blue, white.
inline QImage testCard(QSize size)
{
    QImage card(size, QImage::Format_RGB32);
    QPainter painter(&card);
    // Halves round down and the right and bottom quadrants take the rest: a width of 5 splits into
    // 2 and 3. The four rectangles must cover the whole card, since a new QImage starts with
    // undefined pixels.
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, QColor(220, 30, 30));
    painter.fillRect(w, 0, size.width() - w, h, QColor(30, 200, 40));
    painter.fillRect(0, h, w, size.height() - h, QColor(30, 40, 210));
    painter.fillRect(w, h, size.width() - w, size.height() - h, QColor(235, 235, 235));
    return card;
}

// Whether the picture shows the card's quadrants: the colour at the centre of each, within `tolerance`
// on every channel, of the `area` of the image that the picture covers.
inline bool showsTestCard(const QImage &image, QRect area, int tolerance = 40)
{
    // The probes count in quarters, where 1 and 3 are the quadrant centres. Less 1 they become 0
    // and 2, which are pixels of the same quadrants on a 4x4 card.
    const QImage card = testCard(QSize(4, 4));
    const QPoint probes[] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
    for (const QPoint &p : probes) {
        const QColor expected = card.pixelColor(p.x() - 1, p.y() - 1);
        // For an area at x = 100 that is 640 wide, the probes fall on 260 and 580. The area must
        // lie inside the image, as pixelColor() has no valid colour for a point outside.
        const QColor seen = image.pixelColor(area.x() + area.width() * p.x() / 4, area.y() + area.height() * p.y() / 4);
        // A difference of exactly `tolerance` still passes. The default of 40 is well below 170,
        // the widest channel gap between green and blue, which are the two closest colours of the
        // card, so swapped quadrants are noticed.
        if (std::abs(seen.red() - expected.red()) > tolerance ||
            std::abs(seen.green() - expected.green()) > tolerance ||
            std::abs(seen.blue() - expected.blue()) > tolerance)
            return false;
    }
    return true;
}

} // namespace qv::test
