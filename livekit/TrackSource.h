#pragma once

namespace livekit {

enum class TrackKind { Audio, Video };

// What a track carries, as the room announces it to every participant.
enum class TrackSource { Unknown, Camera, Microphone, ScreenShareVideo, ScreenShareAudio };

} // namespace livekit
