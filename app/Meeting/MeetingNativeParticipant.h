#pragma once

#include "livekit/Participant.h"
#include "livekit/VideoTrack.h"
#include "platform/base/Json.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One participant as the meeting media engine reports it: a plain value built from the library's
// participant at one moment, never the library object itself. Constructed field by field in this
// order (aggregate initialisation); the derived properties read metadata and attributes anew on
// every call.
struct MeetingNativeParticipant {
    // The track name of a second camera, which never counts as the participant's camera.
    static inline const QString secondaryCameraName = QStringLiteral("camera-secondary");

    QString identity;
    QString sid;
    QString name;
    bool isLocal = false;
    // The metadata text parsed as a JSON object; an empty object when it is anything else.
    qv::json::Json metadata = qv::json::Json::object();
    livekit::Attributes attributes;
    std::shared_ptr<livekit::VideoTrack> cameraTrack;
    std::shared_ptr<livekit::VideoTrack> screenTrack;
    bool hasCameraPublication = false;
    bool cameraMuted = true; // also when there is no camera publication
    bool micMuted = true;    // also when there is no microphone publication
    bool hasMicPublication = false;
    bool isSpeaking = false;
    bool canPublishMic = false;
    std::optional<std::int64_t> joinedAtMs;
    std::optional<livekit::ParticipantPermissions> permissions;
    livekit::ConnectionQuality connectionQuality = livekit::ConnectionQuality::Unknown;

    // Metadata "userId" as a whole number (a JSON number, or a decimal text within 64 bits); 0 otherwise.
    std::int64_t userId() const;
    // Metadata "camOn" as a JSON boolean or the number 0 or 1; false otherwise.
    bool camOn() const;
    // Metadata "standby", read like camOn.
    bool standby() const;
    // Metadata "camAt" (ms since 1970), read like userId.
    std::int64_t cameraOnAt() const;
    // Attribute "hand" equal to "1", else metadata "hand" as a boolean (or 0/1) or the text "1" or "true".
    bool handRaised() const;
    // The identity as a signed decimal number; 0 for an identity with anything but digits and a sign.
    std::int64_t uid() const;

    // The record of `participant` now. Of several publications of one kind the last listed wins.
    static MeetingNativeParticipant snapshot(const livekit::Participant &participant, bool isLocal);
    // The metadata text as a JSON object; an empty object for no text, invalid JSON or another value.
    static qv::json::Json metadataObject(const QString &metadata);
};
