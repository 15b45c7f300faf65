/*
 * Turns pushed H.264 frames into a painted picture in two stages. push settles the format, drops
 * what cannot be decoded yet while asking for a key frame, and posts the rest to the tile's queue.
 * decode runs there and hands its last picture back to the main thread; a decode failure travels
 * back through lostDecoder_, which the next push that gets that far reads and clears. A local
 * preview skips both stages and fills picture_ from a repeating timer.
 */
#include "app/SocketMeeting/MeetingVideoTile.h"

#include "app/Shared/PaintedText.h"
#include "platform/base/Executor.h"
#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/AnnexB.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

const QColor kBackground = QColor::fromRgbF(0.06f, 0.09f, 0.13f);

} // namespace

MeetingVideoTile::MeetingVideoTile(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent leaves the corners outside the rounded clip untouched, so the widget must not
    // claim to paint all its pixels.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

MeetingVideoTile::~MeetingVideoTile()
{
    if (localPreviewWork_)
        localPreviewWork_->cancel();
}

void MeetingVideoTile::setLocalPreview(std::function<QImage()> preview)
{
    localPreview_ = std::move(preview);
    refreshLocalPreview();
}

void MeetingVideoTile::refreshLocalPreview()
{
    // Without this, setting a preview while a refresh is pending would leave two timer chains
    // running side by side.
    if (localPreviewWork_)
        localPreviewWork_->cancel();
    if (!localPreview_)
        return;
    picture_ = localPreview_();
    update();
    // Each run arms the next one, 66 ms later, which gives about 15 pictures a second. An empty
    // preview function ends the chain above, and the last picture stays until a decoded one
    // replaces it.
    localPreviewWork_ =
        qv::QtScheduler::shared().after(std::chrono::milliseconds(66), qv::mainExecutor(), [self = QPointer(this)] {
            if (self)
                self->refreshLocalPreview();
        });
}

void MeetingVideoTile::setName(const QString &name)
{
    name_ = name;
    update();
}

void MeetingVideoTile::needsKeyframe()
{
    if (onNeedsKeyframe)
        onNeedsKeyframe();
}

void MeetingVideoTile::push(const QByteArray &payload, const std::optional<QByteArray> &description, bool keyframe,
                            std::uint32_t timestampMs, int width, int height)
{
    if (MeetingProtocol::looksLikeAnnexB(payload))
        ++annexBFrames_;
    else
        ++avccFrames_;
    const QByteArray avcc = MeetingProtocol::annexBToAVCC(payload);

    // The format is kept while it exists and the description's bytes are unchanged. Otherwise the
    // description is tried first, then the parameter sets inside the frame; if both fail, the next
    // frame tries again. A new format also needs a new key frame.
    if (!(format_ && description == descriptionData_)) {
        descriptionData_ = description;
        derivedFormat_ = false;
        format_ = description ? MeetingProtocol::formatDescription(*description) : std::nullopt;
        if (!format_)
            if (const auto sets = MeetingProtocol::parameterSets(avcc)) {
                format_ = MeetingProtocol::formatDescription(sets->sps, sets->pps);
                derivedFormat_ = format_.has_value();
            }
        gotKeyframe_ = false;
    }
    // Reported on change only, and ahead of the drop checks, so onSize can fire for a frame that
    // is never decoded.
    if (width != lastWidth_ || height != lastHeight_) {
        lastWidth_ = width;
        lastHeight_ = height;
        if (onSize)
            onSize(width, height);
    }
    if (!format_) {
        ++droppedNoFormat_;
        needsKeyframe();
        return;
    }
    if (keyframe)
        gotKeyframe_ = true;
    else if (!gotKeyframe_) {
        ++droppedNoKey_;
        needsKeyframe();
        return;
    }
    // exchange reads and clears the flag in one step, so a failure set by the queue at the same
    // moment is not lost.
    if (lostDecoder_.exchange(false)) {
        // The failed decoder is gone; its successor starts at a key frame.
        gotKeyframe_ = keyframe;
        if (!keyframe) {
            needsKeyframe();
            return;
        }
    }
    if (!MeetingProtocol::isLengthPrefixed(avcc)) {
        // Unreadable: the frames after it would refer to a picture the decoder never had.
        gotKeyframe_ = false;
        needsKeyframe();
        return;
    }
    QByteArray annexB = Quorvane::AnnexB::avccToAnnexB(avcc);
    // The decoder is created without any configuration, so the parameter sets must come in the
    // stream, where a newly opened decoder can start from them.
    if (keyframe)
        annexB.prepend(format_->annexB());
    ++enqueued_;
    // Widened before multiplying: 5,000,000 ms is 5,000,000,000 µs, which no longer fits in 32
    // bits.
    queue_.post([this, annexB = std::move(annexB), timestampUs = std::int64_t(timestampMs) * 1000] {
        decode(annexB, timestampUs);
    });
}

void MeetingVideoTile::decode(QByteArray annexB, std::int64_t timestampUs)
{
    if (!decoder_) {
        auto made = qv::VideoDecoder::create(qv::VideoCodec::H264);
        if (!made) {
            lastError_ = made.error().message;
            status_ = Failed;
            return;
        }
        decoder_ = std::move(made).value();
        ++decoderOpens_;
    }
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(annexB.constData());
    const auto pictures = decoder_->decode({bytes, size_t(annexB.size())}, timestampUs);
    if (!pictures) {
        lastError_ = pictures.error().message;
        // A corrupt unit leaves the decoder able to start again at a key frame; only a broken one
        // is opened anew.
        if (pictures.error().code != std::int64_t(qv::CodecError::InvalidInput))
            decoder_.reset();
        status_ = Failed;
        lostDecoder_ = true;
        return;
    }
    // No picture is not a failure: the status and the picture shown stay as they are. When there
    // are several, only the last is converted and painted.
    if (pictures->empty())
        return;
    QImage image = pictures->back().toImage();
    qv::onMain([tile = QPointer<MeetingVideoTile>(this), image = std::move(image)] {
        if (!tile)
            return;
        tile->picture_ = image;
        tile->status_ = Showing;
        tile->update();
    });
}

QString MeetingVideoTile::debugInfo() const
{
    const QString format = !format_         ? QStringLiteral("none")
                           : derivedFormat_ ? QStringLiteral("derived")
                                            : QStringLiteral("avcC");
    QString error;
    // lastError_ belongs to the queue, so it is copied there while the caller waits. It is not
    // cleared by a later success, so an old error can appear beside a showing status.
    const_cast<qv::SerialQueue &>(queue_).sync([&] { error = lastError_; });
    return QStringLiteral("enq=%1 noFmt=%2 noKey=%3 fmt=%4 annexB=%5 avcc=%6 status=%7 err=%8")
        .arg(enqueued_)
        .arg(droppedNoFormat_)
        .arg(droppedNoKey_)
        .arg(format)
        .arg(annexBFrames_)
        .arg(avccFrames_)
        .arg(status_.load())
        .arg(error.isEmpty() ? QStringLiteral("-") : error);
}

void MeetingVideoTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    painter.fillRect(rect(), kBackground);
    if (!picture_.isNull()) {
        // Keeps the aspect ratio and centres the rest: 1280 by 720 in a tile of 400 by 300 becomes
        // 400 by 225, starting at y = 37.
        const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, picture_);
    }
    if (!name_.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        const int textWidth = painter.fontMetrics().horizontalAdvance(name_);
        // The strip is the text plus 8 pixels of padding on each side, so 100 pixels of text give
        // 116, but it stays 8 pixels clear of both tile edges.
        const QRect strip(8, height() - 8 - 20, std::min(textWidth + 16, width() - 16), 20);
        painter.fillRect(strip, QColor(0, 0, 0, 115));
        painter.setPen(Qt::white);
        PaintedText::draw(painter, strip.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, name_);
    }
}
