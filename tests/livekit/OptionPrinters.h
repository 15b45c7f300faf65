/*
 * Prints room options as readable text when a GoogleTest comparison fails. GoogleTest finds
 * PrintTo() through the namespace of the printed type, so those overloads sit in livekit. The
 * stream operators they share stay in the nested printers namespace, where code that does not ask
 * for them is unaffected. The printer for RoomOptions calls the printers of its option groups in
 * turn.
 */
#pragma once

#include "livekit/RoomOptions.h"

#include <optional>
#include <ostream>
#include <vector>

// Failure messages that show the room options field by field instead of as bytes.
namespace livekit {

namespace printers {

// The quotes keep an empty string visible and apart from an unset optional, which prints as none.
inline std::ostream &operator<<(std::ostream &os, const QString &text)
{
    return os << '"' << text.toStdString() << '"';
}

inline std::ostream &operator<<(std::ostream &os, const VideoDimensions &d)
{
    return os << d.width << 'x' << d.height;
}
inline std::ostream &operator<<(std::ostream &os, const VideoEncoding &e)
{
    return os << e.maxBitrate << "@" << e.maxFps;
}
inline std::ostream &operator<<(std::ostream &os, const AudioEncoding &e)
{
    return os << e.maxBitrate;
}
// Joins the two formats above: 1280 by 720 at 1000000 and 30 prints as "1280x720 1000000@30".
inline std::ostream &operator<<(std::ostream &os, const VideoParameters &p)
{
    return os << p.dimensions << ' ' << p.encoding;
}
inline std::ostream &operator<<(std::ostream &os, VideoCodec codec)
{
    return os << "codec " << int(codec);
}

// The operators for QString and the livekit types must be declared above the two templates:
// argument-dependent lookup does not search printers, so one added further down would not be found
// from inside them.
template <class T> std::ostream &operator<<(std::ostream &os, const std::optional<T> &value)
{
    if (!value)
        return os << "none";
    return os << *value;
}

// Elements 1, 2 and 3 print as "[1, 2, 3]", and an empty vector as "[]".
template <class T> std::ostream &operator<<(std::ostream &os, const std::vector<T> &values)
{
    os << '[';
    for (std::size_t i = 0; i < values.size(); ++i)
        os << (i ? ", " : "") << values[i];
    return os << ']';
}

} // namespace printers

inline void PrintTo(const VideoDimensions &d, std::ostream *os)
{
    // Called by its qualified name because a plain << in this namespace would not look inside
    // printers.
    printers::operator<<(*os, d);
}
inline void PrintTo(const VideoEncoding &e, std::ostream *os)
{
    printers::operator<<(*os, e);
}
inline void PrintTo(const AudioEncoding &e, std::ostream *os)
{
    printers::operator<<(*os, e);
}
inline void PrintTo(const VideoParameters &p, std::ostream *os)
{
    printers::operator<<(*os, p);
}

// The using directive makes the printers operators visible within this body alone. The position is
// cast to int and shows as a number.
inline void PrintTo(const CameraCaptureOptions &o, std::ostream *os)
{
    using namespace printers;
    *os << "{device " << o.deviceId << ", position " << int(o.position) << ", " << o.dimensions << " at " << o.fps
        << '}';
}

// Boolean fields show as 1 or 0, since the stream is left at its default format.
inline void PrintTo(const ScreenShareCaptureOptions &o, std::ostream *os)
{
    using namespace printers;
    *os << '{' << o.dimensions << " at " << o.fps << ", cursor " << o.showCursor << ", app audio " << o.appAudio
        << ", own windows " << o.includeCurrentApplication << ", excluded " << o.excludedWindowIds << '}';
}

// Needs no using directive for its present fields; a QString or optional field added here would.
inline void PrintTo(const AudioCaptureOptions &o, std::ostream *os)
{
    *os << "{echo " << o.echoCancellation << ", gain " << o.autoGainControl << ", noise " << o.noiseSuppression
        << ", high-pass " << o.highpassFilter << ", typing " << o.typingNoiseDetection << '}';
}

// The fields are listed by hand. One added to the struct has to be added here too, or two values
// that differ just in that field print alike.
inline void PrintTo(const VideoPublishOptions &o, std::ostream *os)
{
    using namespace printers;
    *os << "{name " << o.name << ", encoding " << o.encoding << ", screen " << o.screenShareEncoding << ", simulcast "
        << o.simulcast << ' ' << o.simulcastLayers << ", screen layers " << o.screenShareSimulcastLayers << ", codec "
        << o.preferredCodec << ", backup " << o.backupCodec << ", degradation " << int(o.degradationPreference)
        << ", stream " << o.streamName << '}';
}

inline void PrintTo(const AudioPublishOptions &o, std::ostream *os)
{
    using namespace printers;
    *os << "{name " << o.name << ", encoding " << o.encoding << ", dtx " << o.dtx << ", red " << o.red << ", stream "
        << o.streamName << ", pre-connect " << o.preConnectBuffer << '}';
}

inline void PrintTo(const DataPublishOptions &o, std::ostream *os)
{
    using namespace printers;
    *os << "{to " << o.destinationIdentities << ", topic " << o.topic << ", reliable " << o.reliable << '}';
}

// Starts with a line break and gives each option group its own line, so a differing group is easy
// to spot between the two printed values. The room's own flags share the last line.
inline void PrintTo(const RoomOptions &o, std::ostream *os)
{
    *os << "\n  camera capture ";
    PrintTo(o.defaultCameraCaptureOptions, os);
    *os << "\n  screen capture ";
    PrintTo(o.defaultScreenShareCaptureOptions, os);
    *os << "\n  audio capture ";
    PrintTo(o.defaultAudioCaptureOptions, os);
    *os << "\n  video publish ";
    PrintTo(o.defaultVideoPublishOptions, os);
    *os << "\n  audio publish ";
    PrintTo(o.defaultAudioPublishOptions, os);
    *os << "\n  data publish ";
    PrintTo(o.defaultDataPublishOptions, os);
    *os << "\n  adaptive " << o.adaptiveStream << ", dynacast " << o.dynacast << ", stop on unpublish "
        << o.stopLocalTrackOnUnpublish << ", suspend " << o.suspendLocalVideoTracksInBackground << ", statistics "
        << o.reportRemoteTrackStatistics << ", single pc " << o.singlePeerConnection << '\n';
}

} // namespace livekit
