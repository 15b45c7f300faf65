#pragma once

#include "platform/capture/ScreenCapturer.h"

namespace qv::capture {

// The capturer of a machine without an X display: nothing to list, every call fails with the reason.
class NullScreenCapturer final : public ScreenCapturer {
public:
    explicit NullScreenCapturer(Error reason);

    bool isSupported() const override { return false; }
    Error error() const override { return reason_; }
    Result<ShareableContent> content() override { return reason_; }
    Result<VideoFrame> grab(const ContentFilter &, QSize, bool) override { return reason_; }

private:
    Error reason_;
};

} // namespace qv::capture
