#pragma once

#include "platform/base/Executor.h"
#include "platform/base/Result.h"

#include <QString>

#include <functional>

namespace livekit {

// Every error of the library is a qv::Error of this domain whose code is an ErrorCode.
inline const QString kErrorDomain = QStringLiteral("LiveKit");

enum class ErrorCode : int {
    Unknown = 0,

    // Setting up a connection.
    InvalidUrl = 1,        // the URL is empty, malformed or of a scheme no backend serves
    Unauthorized = 2,      // the server refused the token
    ServerUnreachable = 3, // no server answers at the URL
    Unsupported = 4,       // this build has no backend for the URL
    Cancelled = 5,         // disconnect() was called while connecting
    AlreadyConnected = 6,

    // Operations on a room.
    NotConnected = 20,
    InvalidArgument = 21,
    InvalidState = 22, // e.g. publishing a track twice, writing to a closed stream
    PermissionDenied = 23,
    DeviceUnavailable = 24, // no camera, or the capture device failed to start
    NotFound = 25,

    // Why the server or the network ended a connection (the reasons of the LiveKit protocol).
    DuplicateIdentity = 40, // the same identity joined elsewhere
    ParticipantRemoved = 41,
    RoomDeleted = 42,
    ServerShutdown = 43,
    JoinFailure = 44,
    StateMismatch = 45,
    Migration = 46,
    RoomClosed = 47,
    UserUnavailable = 48,
    UserRejected = 49,
    MediaFailure = 50,
    ConnectionTimeout = 51,
    NetworkLost = 52, // the signal connection dropped and could not be resumed
};

qv::Error makeError(ErrorCode code, const QString &message);
// The code of a library error; Unknown for an error of another domain.
ErrorCode errorCode(const qv::Error &error);

// Every asynchronous operation of the library takes a completion and the executor it runs on
// (the main thread unless the caller names a queue).
template <class T> using Completion = std::function<void(qv::Result<T>)>;

} // namespace livekit
