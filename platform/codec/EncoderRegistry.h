#pragma once

#include "platform/codec/VideoEncoderBackend.h"

#include <span>

namespace qv {

// Every encoder backend, in order of preference: hardware before software, H.265 before H.264.
std::span<const EncoderDescriptor> encoderRegistry();

} // namespace qv
