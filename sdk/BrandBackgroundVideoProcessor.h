#pragma once

#include "livekit/VideoRenderer.h"
#include "platform/base/Clock.h"
#include "platform/base/SerialQueue.h"
#include "platform/vision/PersonSegmenter.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The geometry of the classroom background's card: its central 4:3 area, which must stay wholly
// visible behind the person. Sizes in pixels; top-left coordinates.
namespace BrandBackgroundPlate {

// The centred 4:3 area of an image wider than 4:3, else the whole image (sides raised to 1).
QRectF contentRect(QSizeF imageSize);
// True when the frame is narrower than the card, so that an aspect-fill crop would cut into it;
// false for a frame of a side of 1 or less.
bool needsFill(QSizeF imageSize, QSizeF frameSize);
// The card fitted to the frame's width and centred vertically; the whole frame for an empty one.
QRectF fittedContentRect(QSizeF imageSize, QSizeF frameSize);

} // namespace BrandBackgroundPlate

// Puts a brand picture behind the person in each local camera frame before it is published. The
// person mask is computed on a queue of its own, one at a time, at an interval that follows what
// the last one cost (33, 66 or 110 ms); process() never waits for it and blends each frame with the
// newest mask of the frame's geometry (its upright size and rotation, the frame key). Until such a
// mask exists, and whenever anything fails, the frame passes unchanged.
//
// Without a picture of its own it shows the classroom background and treats it as a card: a frame
// narrower than the card's 4:3 area (1:1, portrait) gets the card fitted to its width over a
// blurred fill; any other frame, and any preset picture, gets a plain aspect-fill cover.
class BrandBackgroundVideoProcessor final : public livekit::VideoProcessor {
public:
    // `image` absent: ClassroomBackgroundImage::load(); null when that yields no picture or the
    // segmenter is null. `segmentIntervalOverride` replaces the adaptive interval.
    static std::shared_ptr<BrandBackgroundVideoProcessor>
    create(std::shared_ptr<qv::vision::PersonSegmenter> segmenter, const std::optional<QImage> &image,
           std::optional<std::chrono::milliseconds> segmentIntervalOverride = std::nullopt,
           const qv::Clock &clock = qv::SystemClock::shared());

    ~BrandBackgroundVideoProcessor() override;

    qv::VideoFrame process(const qv::VideoFrame &frame) override;

    // "<width>x<height>:<rotation>" of the upright picture.
    static QString frameKey(QSize upright, int rotation);
    // The segmentation input for an upright size: the long side 512, the other in proportion.
    static QSize segmentationSize(QSize upright);

    bool usesCardSafetyArea() const { return usesCardSafetyArea_; }
    // The stored mask (Grayscale8, at the segmentation size) and the frame key it belongs to.
    std::pair<QImage, QString> storedMask() const;

    BrandBackgroundVideoProcessor(std::shared_ptr<qv::vision::PersonSegmenter> segmenter, QImage brand, bool card,
                                  std::optional<std::chrono::milliseconds> segmentIntervalOverride,
                                  const qv::Clock &clock);

private:
    // The virtual-background self-check reads the kept mask and the working buffers under lock_.
    friend struct BrandBackgroundMaskProbe;
    void requestMaskIfNeeded(const QImage &upright);       // lock_ held
    void segment(const QImage &input, const QString &key); // on queue_
    void logFailure(const QString &text);                  // on queue_
    const QImage &coverBackground(QSize size);             // lock_ held
    QImage composedBackground(QSize size) const;

    const std::shared_ptr<qv::vision::PersonSegmenter> segmenter_;
    const QImage brandImage_;
    const bool usesCardSafetyArea_;
    const std::optional<std::chrono::milliseconds> segmentIntervalOverride_;
    const qv::Clock &clock_;

    mutable std::mutex lock_; // guards everything below up to loggedSegmentFailure_
    QImage personMask_;
    QString currentKey_;
    QString maskKey_;
    bool segmentInFlight_ = false;
    std::optional<std::int64_t> lastSegmentMs_;
    std::int64_t lastSegmentCostMs_ = 0;
    QImage scaledMask_;                              // personMask_ at the latest frame's size
    std::map<QString, QImage> inputBuffers_;         // segmentation inputs by size key
    std::map<QString, qv::VideoFrame> outputFrames_; // composited frames by size key
    std::map<QString, QImage> uprightBuffers_;       // blends of turned frames by size key
    std::map<QString, QImage> backgroundCache_;

    bool loggedSegmentFailure_ = false; // on queue_ only
    qv::SerialQueue queue_ {QStringLiteral("quorvane.videobg.segmentation")};
};
