#pragma once

#include "app/Meeting/Media/MeetingProtocol.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv {
class VideoDecoder;
}

// One remote video track of the socket meeting: receives its H.264 frames on the main thread,
// keeps the format and key-frame bookkeeping there, decodes on a queue of its own (Annex B, the
// parameter sets ahead of each key frame) and paints the newest picture fitted into a dark rounded
// tile with the name strip. One decoder serves the tile; a decode error is the failed status, and
// the decoder is fed again from the next key frame.
class MeetingVideoTile : public QWidget {
public:
    enum Status { Waiting = 0, Showing = 1, Failed = 2 };

    explicit MeetingVideoTile(QWidget *parent = nullptr);
    ~MeetingVideoTile() override;

    std::function<void()> onNeedsKeyframe;
    std::function<void(int width, int height)> onSize;

    void setName(const QString &name);
    const QString &name() const { return name_; }
    void push(const QByteArray &payload, const std::optional<QByteArray> &description, bool keyframe,
              std::uint32_t timestampMs, int width, int height);
    QString debugInfo() const;
    // The local camera's tile: shows what `preview` gives, taken 15 times a second while set;
    // none goes back to pushed frames.
    void setLocalPreview(std::function<QImage()> preview);
    bool showsLocalPreview() const { return bool(localPreview_); }
    Status status() const { return Status(status_.load()); }
    // The newest decoded picture (null before the first one).
    const QImage &picture() const { return picture_; }
    // How many decoders the tile has opened.
    int decoderOpens() const { return decoderOpens_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void needsKeyframe();
    void refreshLocalPreview();
    void decode(QByteArray annexB, std::int64_t timestampUs);

    QString name_;
    std::optional<MeetingProtocol::FormatDescription> format_;
    std::optional<QByteArray> descriptionData_;
    bool derivedFormat_ = false;
    int lastWidth_ = 0, lastHeight_ = 0;
    bool gotKeyframe_ = false;
    qint64 enqueued_ = 0, droppedNoFormat_ = 0, droppedNoKey_ = 0, annexBFrames_ = 0, avccFrames_ = 0;
    QImage picture_;
    std::function<QImage()> localPreview_;
    qv::TimerHandle localPreviewWork_;
    std::atomic<int> status_ {Waiting};
    std::atomic<bool> lostDecoder_ {false};     // a decode failed since the main thread last looked
    std::atomic<int> decoderOpens_ {0};         // counted on queue_
    QString lastError_;                         // on queue_
    std::unique_ptr<qv::VideoDecoder> decoder_; // on queue_
    qv::SerialQueue queue_ {QStringLiteral("com.quorvane.meeting.tile")};
};
