/*
 * Lists and opens cameras through Qt Multimedia and passes display and window requests on to
 * another CaptureDevices. Qt's device list is read anew on each call and nothing is cached, so an
 * id from cameras() is looked up again when the camera is opened.
 */
#include "livekit/camera/QtCameraDevices.h"

#include "livekit/ErrorCode.h"
#include "livekit/camera/QtCameraSource.h"

#include <QMediaDevices>

namespace livekit {
namespace {

CameraPosition positionOf(QCameraDevice::Position position)
{
    switch (position) {
    case QCameraDevice::FrontFace:
        return CameraPosition::Front;
    case QCameraDevice::BackFace:
        return CameraPosition::Back;
    case QCameraDevice::UnspecifiedPosition:
        break;
    }
    return CameraPosition::Unspecified;
}

} // namespace

// `screens` must not be null, as the screen methods call it without a check.
QtCameraDevices::QtCameraDevices(std::shared_ptr<CaptureDevices> screens)
    : screens_(std::move(screens))
{}

std::vector<CameraDevice> QtCameraDevices::cameras()
{
    std::vector<CameraDevice> out;
    // The id is Qt's byte array read as UTF-8; openCamera() has to convert it the same way for the
    // comparison to match.
    for (const QCameraDevice &input : QMediaDevices::videoInputs())
        out.push_back({QString::fromUtf8(input.id()), input.description(), positionOf(input.position())});
    return out;
}

qv::Result<std::unique_ptr<VideoSource>> QtCameraDevices::openCamera(const CameraDevice &device,
                                                                     const CameraCaptureOptions &options)
{
    // A camera unplugged since it was listed is not found and gives DeviceUnavailable. A match
    // only builds the source; the camera is not switched on before start().
    for (const QCameraDevice &input : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(input.id()) == device.deviceId)
            return std::unique_ptr<VideoSource>(std::make_unique<QtCameraSource>(input, options));
    }
    return makeError(ErrorCode::DeviceUnavailable, QStringLiteral("no camera %1").arg(device.deviceId));
}

qv::Result<std::vector<ScreenCaptureSource>> QtCameraDevices::screenSources(ScreenCaptureSource::Kind kind,
                                                                            bool includeCurrentApplication)
{
    return screens_->screenSources(kind, includeCurrentApplication);
}

qv::Result<std::unique_ptr<VideoSource>> QtCameraDevices::openScreen(const ScreenCaptureSource &source,
                                                                     const ScreenShareCaptureOptions &options)
{
    return screens_->openScreen(source, options);
}

} // namespace livekit
