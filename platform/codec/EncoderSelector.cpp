/*
 * Runs one encoder backend at a time from a list and replaces it when it breaks or when its
 * bitrate is too far out of date. open() keeps the entries for the codec, and openNext() walks
 * them and fills `backend_`. encode() applies a waiting rate, then encodes, moving down the list
 * on a break. `next_` only moves forward, so an entry that failed is not tried again. A null
 * `backend_` means the list is used up.
 */
#include "platform/codec/EncoderSelector.h"

#include "platform/base/DebugLog.h"

#include <cstdlib>
#include <optional>

namespace qv {

namespace {

const QString kDomain = QStringLiteral("VideoEncoder");

} // namespace

EncoderSelector::EncoderSelector(const VideoEncoderConfig &config, std::vector<EncoderDescriptor> entries)
    : config_(config)
    , entries_(std::move(entries))
{}

Result<std::unique_ptr<EncoderSelector>> EncoderSelector::open(const VideoEncoderConfig &config,
                                                               std::span<const EncoderDescriptor> entries)
{
    // The matching entries are copied in their given order, so the selector does not depend on the
    // caller's span later.
    std::vector<EncoderDescriptor> forCodec;
    for (const EncoderDescriptor &entry : entries) {
        if (entry.codec == config.codec)
            forCodec.push_back(entry);
    }
    std::unique_ptr<EncoderSelector> selector(new EncoderSelector(config, std::move(forCodec)));
    if (auto opened = selector->openNext(); !opened)
        return opened.error();
    return selector;
}

Result<void> EncoderSelector::openNext()
{
    // The old backend is destroyed before the next one is opened, so the two never hold their
    // resources at the same time.
    backend_.reset();
    std::optional<Error> last;
    while (next_ < entries_.size()) {
        const EncoderDescriptor &entry = entries_[next_++];
        Result<void> usable = entry.probe();
        if (!usable) {
            last = usable.error();
            continue;
        }
        auto created = entry.create(config_);
        if (!created) {
            last = created.error();
            continue;
        }
        backend_ = std::move(created).value();
        openedBitrate_ = config_.bitrateBps;
        picturesSinceOpen_ = 0;
        quorvaneDebugLog(QStringLiteral("codec: %1 encoder %2 opened at %3x%4")
                             .arg(codecName(config_.codec), entry.id)
                             .arg(config_.width)
                             .arg(config_.height));
        return {};
    }
    if (last)
        return *last;
    // Reached only when no entry was left to try; otherwise the last failure is returned above.
    return codecError(kDomain, CodecError::Unavailable,
                      QStringLiteral("no %1 encoder is available").arg(codecName(config_.codec)));
}

Result<std::vector<EncodedVideoFrame>> EncoderSelector::encode(const VideoFrame &frame)
{
    if (!backend_)
        return codecError(kDomain, CodecError::Broken,
                          QStringLiteral("every %1 encoder failed").arg(codecName(config_.codec)));
    applyPendingRate();
    ++picturesSinceOpen_;
    auto encoded = backend_->encode(frame);
    // Only Broken moves on to another backend. An error such as InvalidInput goes back to the
    // caller and the backend stays. When the list runs out, the caller gets the error of the
    // backend that broke last.
    while (!encoded && encoded.error().code == std::int64_t(CodecError::Broken)) {
        quorvaneDebugLog(QStringLiteral("codec: %1 encoder %2 broke (%3); trying the next one")
                             .arg(codecName(config_.codec), active().id, encoded.error().message));
        if (auto reopened = openNext(); !reopened)
            return encoded;
        // The decoder on the far side has no reference picture from the new encoder yet.
        backend_->requestKeyframe();
        encoded = backend_->encode(frame);
    }
    return encoded;
}

void EncoderSelector::applyPendingRate()
{
    // A backend opened at 4,000,000 bit/s stays at 4,800,000 (800,000 * 5 is not above 4,000,000)
    // but is due for a reopen at 5,000,000. At 30 frames a second, 60 pictures must have gone
    // through it first.
    const bool farOff = std::abs(config_.bitrateBps - openedBitrate_) * 5 > openedBitrate_;
    if (active().capabilities.dynamicBitrate || !farOff || picturesSinceOpen_ < 2 * config_.frameRate)
        return;
    auto reopened = active().create(config_);
    if (!reopened) {
        // Keep the running backend at its old rate rather than losing the stream.
        quorvaneDebugLog(QStringLiteral("codec: %1 did not reopen at %2 bit/s: %3")
                             .arg(active().id)
                             .arg(config_.bitrateBps)
                             .arg(reopened.error().message));
        // Taking the new rate as the opened one stops a retry before every picture; another
        // attempt needs a further large change and another two seconds of pictures.
        openedBitrate_ = config_.bitrateBps;
        picturesSinceOpen_ = 0;
        return;
    }
    backend_ = std::move(reopened).value();
    openedBitrate_ = config_.bitrateBps;
    picturesSinceOpen_ = 0;
}

void EncoderSelector::requestKeyframe()
{
    if (backend_)
        backend_->requestKeyframe();
}

Result<void> EncoderSelector::setBitrate(int bitrateBps)
{
    if (bitrateBps <= 0)
        return codecError(kDomain, CodecError::InvalidConfig,
                          QStringLiteral("bitrate %1 is not positive").arg(bitrateBps));
    // A backend opened later starts at the latest rate.
    config_.bitrateBps = bitrateBps;
    if (!backend_)
        return codecError(kDomain, CodecError::Broken,
                          QStringLiteral("every %1 encoder failed").arg(codecName(config_.codec)));
    if (!active().capabilities.dynamicBitrate)
        return {}; // applied by a reopen before a later picture
    return backend_->setBitrate(bitrateBps);
}

} // namespace qv
