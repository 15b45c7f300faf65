/*
 * Replaces what lies behind the person in camera frames with a brand image. process() turns each
 * frame upright, asks for a new mask when one is due, and blends camera and background through the
 * latest mask; until a mask fits the frame's size and rotation, the frame passes through
 * unchanged. segment() makes the masks on a queue, one at a time, and publishes them under
 * `lock_`, which process() holds for its whole run. Scaled masks, backgrounds and buffers are kept
 * between frames.
 */
#include "sdk/BrandBackgroundVideoProcessor.h"

#include "platform/base/DebugLog.h"
#include "sdk/ClassroomBackgroundImage.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace BrandBackgroundPlate {

// The part of the image that must stay visible: the centred 4:3 area of a wider image, otherwise
// all of it. For 1600x900 that is 1200x900 starting at x = 200. Sides count as at least 1, so the
// ratio never divides by zero.
QRectF contentRect(QSizeF imageSize)
{
    const double iw = std::max(1.0, imageSize.width()), ih = std::max(1.0, imageSize.height());
    constexpr double fourThirds = 4.0 / 3.0;
    if (iw / ih > fourThirds + 0.0001)
        return {(iw - ih * fourThirds) * 0.5, 0, ih * fourThirds, ih};
    return {0, 0, iw, ih};
}

// True when the content is wider in proportion than the frame, so that covering the frame would
// crop its sides. 4:3 content needs it in a 480x640 frame (1.33 against 0.75) but not in 640x480,
// where the tolerance absorbs rounding.
bool needsFill(QSizeF imageSize, QSizeF frameSize)
{
    if (frameSize.width() <= 1 || frameSize.height() <= 1)
        return false;
    const QRectF content = contentRect(imageSize);
    return content.width() / content.height() - 0.0001 > frameSize.width() / frameSize.height();
}

// Content at full frame width, centred vertically: 4:3 content in a 720x1280 frame is 540 high and
// starts at y = 370. The cap on the height would distort the content, but it does not bite where
// needsFill() holds.
QRectF fittedContentRect(QSizeF imageSize, QSizeF frameSize)
{
    const double fw = frameSize.width(), fh = frameSize.height();
    if (fw <= 0 || fh <= 0)
        return {0, 0, fw, fh};
    const QRectF content = contentRect(imageSize);
    const double h = std::min(content.height() * fw / content.width(), fh);
    return {0, (fh - h) * 0.5, fw, h};
}

} // namespace BrandBackgroundPlate

namespace {

constexpr double kMaskDecay = 0.347;
constexpr int kSegmentationSide = 512;

QString sizeKey(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Three box passes each way, edges repeated: close to a Gaussian of `sigma`. Grayscale8 or a 32-bit
// format, in place.
void gaussianBlur(QImage &image, double sigma)
{
    // Three boxes of width n have a variance of (n * n - 1) / 4 together; solved for the radius (n
    // - 1) / 2. Sigma 1.5 gives radius 1, sigma 48 gives 48. A sigma below about 0.87 rounds to
    // radius 0 and leaves the image as it is.
    const int radius = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (radius < 1 || image.isNull())
        return;
    const int channels = image.format() == QImage::Format_Grayscale8 ? 1 : 4;
    const int w = image.width(), h = image.height();
    // Holds a copy of the row or column being blurred: the pass writes in place, while its window
    // still needs the old values behind the current pixel.
    std::vector<std::uint8_t> line(std::size_t(std::max(w, h)) * channels);
    const int span = 2 * radius + 1;
    // One pass over `count` pixels `step` bytes apart starting at `first`.
    const auto pass = [&](std::uint8_t *first, int count, std::ptrdiff_t step) {
        for (int i = 0; i < count; ++i)
            std::memcpy(line.data() + std::size_t(i) * channels, first + i * step, std::size_t(channels));
        for (int c = 0; c < channels; ++c) {
            const auto at = [&](int i) { return int(line[std::size_t(std::clamp(i, 0, count - 1)) * channels + c]); };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(i);
            for (int i = 0; i < count; ++i) {
                // A running sum: each step adds the value entering the window and takes off the
                // one leaving, so the cost per pixel does not grow with the radius. Half the span
                // is added to round to nearest.
                first[i * step + c] = std::uint8_t((sum + span / 2) / span);
                sum += at(i + radius + 1) - at(i - radius);
            }
        }
    };
    std::uint8_t *bits = image.bits();
    const std::ptrdiff_t stride = image.bytesPerLine();
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(bits + y * stride, w, channels);
        for (int x = 0; x < w; ++x)
            pass(bits + std::ptrdiff_t(x) * channels, h, stride);
    }
}

// Each value the largest within `radius` (a square), edges repeated. Grayscale8.
QImage dilated(const QImage &mask, int radius)
{
    const int w = mask.width(), h = mask.height();
    // Largest along each row first, then down the columns of that result, which equals the largest
    // over the square at far less work.
    QImage rows(w, h, QImage::Format_Grayscale8), out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *in = mask.constScanLine(y);
        std::uint8_t *o = rows.scanLine(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t best = 0;
            for (int i = std::max(0, x - radius); i <= std::min(w - 1, x + radius); ++i)
                best = std::max(best, in[i]);
            o[x] = best;
        }
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t *o = out.scanLine(y);
        std::memset(o, 0, std::size_t(w));
        for (int j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j) {
            const std::uint8_t *in = rows.constScanLine(j);
            for (int x = 0; x < w; ++x)
                o[x] = std::max(o[x], in[x]);
        }
    }
    return out;
}

// max(fresh, decay x previous) per pixel; none for masks of different sizes.
std::optional<QImage> merged(const QImage &fresh, const QImage &previous, double decay)
{
    if (fresh.size() != previous.size())
        return std::nullopt;
    QImage out = fresh.copy();
    // Fixed point in 1/256: 0.347 becomes 89. A pixel at 255 that is no longer found falls to 89,
    // then 31, then 11 over the next merges.
    const int scaled = int(std::lround(decay * 256));
    for (int y = 0; y < out.height(); ++y) {
        std::uint8_t *o = out.scanLine(y);
        const std::uint8_t *p = previous.constScanLine(y);
        for (int x = 0; x < out.width(); ++x)
            o[x] = std::max<std::uint8_t>(o[x], std::uint8_t((p[x] * scaled + 128) >> 8));
    }
    return out;
}

// Aspect fill: the image scaled to cover `size`, centred and cropped; black without a picture.
QImage cover(const QImage &image, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || size.isEmpty())
        return out;
    // The larger ratio covers both sides. 1600x900 into 720x1280 takes 1.42 from the heights,
    // giving about 2276x1280 with some 778 pixels cut at either side.
    const double k = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
    const QSizeF scaled(image.width() * k, image.height() * k);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRectF(QPointF((size.width() - scaled.width()) * 0.5, (size.height() - scaled.height()) * 0.5), scaled), image);
    return out;
}

QImage upright(const QImage &image, int rotation)
{
    return rotation ? image.transformed(QTransform().rotate(rotation)) : image;
}

} // namespace

std::shared_ptr<BrandBackgroundVideoProcessor> BrandBackgroundVideoProcessor::create(
    std::shared_ptr<qv::vision::PersonSegmenter> segmenter, const std::optional<QImage> &image,
    std::optional<std::chrono::milliseconds> segmentIntervalOverride, const qv::Clock &clock)
{
    const QImage brand = image ? *image : ClassroomBackgroundImage::load();
    // Just the built-in image is rejected when null; a null image from the caller is accepted and
    // shows as black. The 4:3 content rule is likewise applied to the built-in image alone.
    if (!segmenter || (!image && brand.isNull()))
        return nullptr;
    return std::make_shared<BrandBackgroundVideoProcessor>(
        std::move(segmenter), brand.convertToFormat(QImage::Format_RGB32), !image, segmentIntervalOverride, clock);
}

BrandBackgroundVideoProcessor::BrandBackgroundVideoProcessor(
    std::shared_ptr<qv::vision::PersonSegmenter> segmenter, QImage brand, bool card,
    std::optional<std::chrono::milliseconds> segmentIntervalOverride, const qv::Clock &clock)
    : segmenter_(std::move(segmenter))
    , brandImage_(std::move(brand))
    , usesCardSafetyArea_(card)
    , segmentIntervalOverride_(segmentIntervalOverride)
    , clock_(clock)
{}

BrandBackgroundVideoProcessor::~BrandBackgroundVideoProcessor() = default;

QString BrandBackgroundVideoProcessor::frameKey(QSize upright, int rotation)
{
    // The rotation is part of the key because 90 and 270 degrees give the same upright size; a
    // mask made for one must not be used for the other.
    return sizeKey(upright) + u':' + QString::number(rotation);
}

QSize BrandBackgroundVideoProcessor::segmentationSize(QSize upright)
{
    const double w = upright.width(), h = upright.height();
    // Fits the longer side to 512 and keeps the proportions: 1280x720 becomes 512x288, and a
    // smaller 320x240 is enlarged to 512x384.
    const double s = std::min(kSegmentationSide / w, kSegmentationSide / h);
    return {std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s)))};
}

std::pair<QImage, QString> BrandBackgroundVideoProcessor::storedMask() const
{
    const std::lock_guard guard(lock_);
    return {personMask_, maskKey_};
}

qv::VideoFrame BrandBackgroundVideoProcessor::process(const qv::VideoFrame &frame)
{
    const int W = frame.width(), H = frame.height();
    if (frame.isNull() || W < 2 || H < 2)
        return frame;
    // Held until the frame is composed, since the masks are shared with segment(), which takes the
    // lock briefly and not while the model runs.
    const std::lock_guard guard(lock_);
    const int rotation = frame.rotation();
    const QImage camera = upright(frame.toImage().convertToFormat(QImage::Format_RGB32), rotation);
    const QSize R = camera.size();
    if (R.width() <= 1 || R.height() <= 1)
        return frame;
    const QString key = frameKey(R, rotation);
    if (key != currentKey_)
        scaledMask_ = QImage();
    currentKey_ = key;
    // Comes before the mask check, or the first mask would never be requested.
    requestMaskIfNeeded(camera);
    // After a change of size or rotation the old mask is still stored, but its key no longer
    // matches, so frames pass through until a new one arrives.
    if (maskKey_ != key || personMask_.isNull())
        return frame;
    // Scaled once per mask and size, not per frame: segment() and a change of key both clear it.
    if (scaledMask_.size() != R) {
        scaledMask_ = personMask_.scaled(R, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale8);
        if (scaledMask_.size() != R)
            return frame;
    }
    const QImage &background = coverBackground(R);

    // The output buffer of this size, written in place unless a consumer still holds it.
    qv::VideoFrame &out = outputFrames_[sizeKey(QSize(W, H))];
    if (out.isNull())
        out = qv::VideoFrame::create(qv::PixelFormat::BGRA, W, H);
    if (out.isNull())
        return frame;
    QImage *target = nullptr;
    QImage turned;
    // The mask and background are upright, so a rotated frame is blended in a scratch image and
    // turned back afterwards; an unrotated one is written straight into the output.
    if (rotation) {
        QImage &scratch = uprightBuffers_[sizeKey(R)];
        if (scratch.size() != R)
            scratch = QImage(R, QImage::Format_RGB32);
        target = &scratch;
    }
    const std::span<std::uint8_t> plane = out.mutablePlane(0);
    const int outStride = out.stride(0);
    // White shows the camera, black the background, grey mixes them.
    for (int y = 0; y < R.height(); ++y) {
        const auto *cam = reinterpret_cast<const std::uint8_t *>(camera.constScanLine(y));
        const auto *bg = reinterpret_cast<const std::uint8_t *>(background.constScanLine(y));
        const std::uint8_t *m = scaledMask_.constScanLine(y);
        std::uint8_t *row = target ? target->scanLine(y) : plane.data() + std::size_t(y) * outStride;
        for (int x = 0; x < R.width(); ++x) {
            // The weights add up to 255, so the sum cannot overflow a byte. With keep 128, camera
            // 200 and background 100 the result is (25600 + 12700 + 127) / 255 = 150; keep 255
            // returns the camera value exactly.
            const int keep = m[x], drop = 255 - keep;
            std::uint8_t *o = row + 4 * x;
            const std::uint8_t *c = cam + 4 * x, *b = bg + 4 * x;
            o[0] = std::uint8_t((c[0] * keep + b[0] * drop + 127) / 255);
            o[1] = std::uint8_t((c[1] * keep + b[1] * drop + 127) / 255);
            o[2] = std::uint8_t((c[2] * keep + b[2] * drop + 127) / 255);
            o[3] = 255;
        }
    }
    if (target) {
        turned = target->transformed(QTransform().rotate(-rotation));
        // The copy below reads W x H pixels, so a turned image of another size must not reach it.
        if (turned.size() != QSize(W, H))
            return frame;
        for (int y = 0; y < H; ++y)
            std::memcpy(plane.data() + std::size_t(y) * outStride, turned.constScanLine(y), std::size_t(4 * W));
    }
    qv::VideoFrame result = out;
    result.setTimestampUs(frame.timestampUs());
    // The pixels are back in the input's orientation, so the input's rotation still has to be
    // applied by whoever shows them.
    result.setRotation(rotation);
    return result;
}

// Called with `lock_` held. A run in flight blocks the next one, so requests do not pile up behind
// a slow model.
void BrandBackgroundVideoProcessor::requestMaskIfNeeded(const QImage &camera)
{
    if (segmentInFlight_)
        return;
    const std::int64_t now = clock_.monotonicMs();
    // The slower the last run, the longer the gap between starts: up to 25 ms cost gives 33 ms, 30
    // ms gives 66 and 60 ms gives 110. An override replaces these steps.
    std::int64_t interval = 33;
    if (segmentIntervalOverride_)
        interval = segmentIntervalOverride_->count();
    else if (lastSegmentCostMs_ > 55)
        interval = 110;
    else if (lastSegmentCostMs_ > 25)
        interval = 66;
    if (lastSegmentMs_ && now - *lastSegmentMs_ < interval)
        return;
    const QSize size = segmentationSize(camera.size());
    QImage &input = inputBuffers_[sizeKey(size)];
    if (input.size() != size)
        input = QImage(size, QImage::Format_RGB32);
    {
        QPainter painter(&input);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), camera);
    }
    lastSegmentMs_ = now;
    // Set before queueing, and cleared on every way out of segment(); left set, it would stop
    // further masks for good. The key is captured with the image because currentKey_ may change
    // before the run ends.
    segmentInFlight_ = true;
    // The queue is the last member: its destruction runs this before the rest goes.
    queue_.async([this, input, key = currentKey_] { segment(input, key); });
}

void BrandBackgroundVideoProcessor::segment(const QImage &input, const QString &key)
{
    const std::int64_t start = clock_.monotonicMs();
    const auto finish = [&] {
        const std::lock_guard guard(lock_);
        segmentInFlight_ = false;
        lastSegmentCostMs_ = clock_.monotonicMs() - start;
    };
    const auto found = segmenter_->segment(input);
    if (!found) {
        logFailure(QStringLiteral("人像分割失败:") + found.error().message);
        // The stored mask is left alone, so after a failure frames go on using the previous one if
        // its key still fits.
        return finish();
    }
    if (found->isNull() || found->width() < 1 || found->height() < 1) {
        logFailure(QStringLiteral("人像分割没有返回 mask"));
        return finish();
    }
    QImage mask = found->convertToFormat(QImage::Format_Grayscale8);
    {
        QImage previous;
        QString previousKey;
        {
            const std::lock_guard guard(lock_);
            // QImage shares its pixels, so this copy is cheap and the slow merging can run without
            // the lock.
            previous = personMask_;
            previousKey = maskKey_;
        }
        // A region missed once fades over the next masks instead of vanishing at once.
        if (previousKey == key && !previous.isNull())
            if (auto blended = merged(mask, previous, kMaskDecay))
                mask = std::move(*blended);
    }
    // Widens the person slightly before the edge is softened. Both amounts follow the mask's
    // width: 512 gives radius 1 and sigma 1.5, 1024 gives 2 and 3.
    mask = dilated(mask, std::max(1, mask.width() / kSegmentationSide));
    gaussianBlur(mask, mask.width() * 1.5 / kSegmentationSide);
    const std::lock_guard guard(lock_);
    // The camera may have changed size or rotation during the run; a mask for the old key is then
    // dropped, but the flag and cost below are still updated.
    if (currentKey_ == key) {
        personMask_ = std::move(mask);
        maskKey_ = key;
        scaledMask_ = QImage();
    }
    segmentInFlight_ = false;
    lastSegmentCostMs_ = clock_.monotonicMs() - start;
}

void BrandBackgroundVideoProcessor::logFailure(const QString &text)
{
    // std::exchange returns the old value, so the first failure is logged and later ones stay
    // silent.
    if (std::exchange(loggedSegmentFailure_, true))
        return;
    quorvaneDebugLog(QStringLiteral("virtualBg: ") + text + QStringLiteral(" —— 品牌背景暂不生效(相机轨回退原帧)"));
}

const QImage &BrandBackgroundVideoProcessor::coverBackground(QSize size)
{
    const QString key = sizeKey(size);
    // Composed at the first frame of a size and reused, as blurring a full background for each
    // frame would be costly.
    if (const auto found = backgroundCache_.find(key); found != backgroundCache_.end())
        return found->second;
    return backgroundCache_.emplace(key, composedBackground(size)).first->second;
}

QImage BrandBackgroundVideoProcessor::composedBackground(QSize size) const
{
    const QSizeF imageSize = brandImage_.size();
    // Plain covering is enough when the image has no area to protect or covering does not cut into
    // its sides.
    if (!usesCardSafetyArea_ || !BrandBackgroundPlate::needsFill(imageSize, size))
        return cover(brandImage_, size);
    const QRectF card = BrandBackgroundPlate::contentRect(imageSize);
    const QRectF fitted = BrandBackgroundPlate::fittedContentRect(imageSize, size);
    if (card.width() <= 1 || card.height() <= 1 || fitted.width() <= 1 || fitted.height() <= 1)
        return cover(brandImage_, size);
    QImage out = cover(brandImage_, size);
    // The blur grows with the width, within 8 to 64: 720 gives 27, 160 would give 6 and is raised
    // to 8, 1920 would give 72 and is held at 64.
    gaussianBlur(out, std::min(64.0, std::max(8.0, 48.0 * size.width() / 1280)));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The sharp content goes over its own blurred enlargement, which fills the bands above and
    // below that it leaves free.
    painter.drawImage(fitted, brandImage_, card);
    return out;
}
