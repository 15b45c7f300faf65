/*
 * Keeps the error that error(), content() and grab() return.
 */
#include "platform/capture/NullScreenCapturer.h"

namespace qv::capture {

NullScreenCapturer::NullScreenCapturer(Error reason)
    : reason_(std::move(reason))
{}

} // namespace qv::capture
