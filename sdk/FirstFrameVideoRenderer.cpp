/*
 * Turns a stream of frames into one callback per arming, by means of a flag kept under a mutex.
 */
#include "sdk/FirstFrameVideoRenderer.h"

FirstFrameVideoRenderer::FirstFrameVideoRenderer(std::function<void()> onFirstFrame, bool armed)
    : onFirstFrame_(std::move(onFirstFrame))
    , armed_(armed)
{}

void FirstFrameVideoRenderer::renderFrame(const qv::VideoFrame &)
{
    bool wasArmed = false;
    {
        const std::lock_guard guard(lock_);
        // Read and cleared under one lock, so of two frames arriving together just one makes the
        // call.
        wasArmed = armed_;
        armed_ = false;
    }
    if (wasArmed && onFirstFrame_)
        onFirstFrame_();
}

void FirstFrameVideoRenderer::arm()
{
    const std::lock_guard guard(lock_);
    armed_ = true;
}

void FirstFrameVideoRenderer::disarm()
{
    const std::lock_guard guard(lock_);
    armed_ = false;
}

bool FirstFrameVideoRenderer::isArmed() const
{
    const std::lock_guard guard(lock_);
    return armed_;
}
