#pragma once

#include "livekit/MediaParameters.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace livekit {

struct VideoPublishOptions {
    // The publication's name; none takes the track's name.
    std::optional<QString> name;
    // The top layer's encoding of a camera track; none lets the library choose from the size.
    std::optional<VideoEncoding> encoding;
    std::optional<VideoEncoding> screenShareEncoding;
    bool simulcast = true;
    // Layers below the top one, for camera tracks and for screen-share tracks.
    std::vector<VideoParameters> simulcastLayers;
    std::vector<VideoParameters> screenShareSimulcastLayers;
    std::optional<VideoCodec> preferredCodec;
    std::optional<VideoCodec> backupCodec;
    DegradationPreference degradationPreference = DegradationPreference::Balanced;
    std::optional<QString> streamName;

    bool operator==(const VideoPublishOptions &) const = default;
};

struct AudioPublishOptions {
    std::optional<QString> name;
    std::optional<AudioEncoding> encoding;
    bool dtx = true; // discontinuous transmission: silence costs no bandwidth
    bool red = true; // redundant encoding against packet loss
    std::optional<QString> streamName;
    bool preConnectBuffer = false;

    bool operator==(const AudioPublishOptions &) const = default;
};

struct DataPublishOptions {
    // Receivers; empty means every other participant.
    std::vector<QString> destinationIdentities;
    std::optional<QString> topic;
    bool reliable = false;

    bool operator==(const DataPublishOptions &) const = default;
};

using Attributes = std::map<QString, QString>;

// An outgoing byte stream. What is not given is left to the library (a fresh id, the MIME type
// "application/octet-stream", no name, no total size).
struct StreamByteOptions {
    QString topic;
    Attributes attributes;
    std::vector<QString> destinationIdentities; // empty: every other participant
    std::optional<QString> id;
    std::optional<QString> mimeType;
    std::optional<QString> name;
    std::optional<std::int64_t> totalSize;
};

} // namespace livekit
