/*
 * Passes the meeting's own numbers to the shared RoomMediaDefaults builders and keeps no state, so
 * a changed profile reaches only options built afterwards.
 */
#include "app/Meeting/MeetingNativeLiveKitOptions.h"

#include "sdk/RoomMediaDefaults.h"

namespace MeetingNativeLiveKitOptions {

livekit::RoomOptions roomOptions()
{
    livekit::RoomOptions options = RoomMediaDefaults::roomOptions(
        {std::nullopt, livekit::CameraPosition::Unspecified, {640, 480}, 30}, {800000, 30}, {{640, 480}, {600000, 15}});
    // Set after the shared builder returns, so it holds whatever that builder chose.
    options.reportRemoteTrackStatistics = true;
    return options;
}

livekit::ScreenShareCaptureOptions displayShareCaptureOptions(QSize fitted,
                                                              const MeetingNativeLogic::ShareProfile &profile)
{
    // Nothing is clamped here: `fitted` must already respect the profile's maximum size.
    return RoomMediaDefaults::screenShareCaptureOptions({fitted.width(), fitted.height()}, profile.fps);
}

livekit::VideoPublishOptions screenSharePublishOptions(const MeetingNativeLogic::ShareProfile &profile)
{
    return RoomMediaDefaults::screenSharePublishOptions({profile.maxBitrate, profile.fps});
}

} // namespace MeetingNativeLiveKitOptions
