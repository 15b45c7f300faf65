#pragma once

#include "platform/media/MediaPlayer.h"

#include <QString>

#include <optional>

// What the player tells a user about a failed load, in their words; none when the failure has no
// name of its own, and the caller says it in general terms.
std::optional<QString> replayMediaFailureText(qv::media::MediaFailure failure);
