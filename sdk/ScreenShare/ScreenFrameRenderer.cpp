/*
 * Passes pictures between two threads through a single slot. renderFrame fills newest_ and posts
 * present() only when none is pending; present() empties the slot and clears posted_ under the
 * same lock, so a frame arriving afterwards posts again.
 */
#include "sdk/ScreenShare/ScreenFrameRenderer.h"

#include "platform/base/Executor.h"

ScreenFrameRenderer::ScreenFrameRenderer(ScreenFrameView *view, SizeHandler onSize)
    : view_(view)
    , onSize_(std::move(onSize))
{}

void ScreenFrameRenderer::renderFrame(const qv::VideoFrame &frame)
{
    QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    bool post = false;
    {
        std::lock_guard guard(lock_);
        newest_ = std::move(picture);
        post = !posted_;
        posted_ = true;
    }
    if (post)
        qv::onMain([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->present();
        });
}

void ScreenFrameRenderer::present()
{
    QImage picture;
    {
        std::lock_guard guard(lock_);
        picture = std::move(newest_);
        newest_ = QImage();
        posted_ = false;
    }
    if (picture.isNull())
        return;
    if (view_)
        view_->setPicture(picture);
    // Reached with a cleared view too: only the drawing is skipped, while the size is still
    // recorded and reported.
    if (picture.width() == lastW_ && picture.height() == lastH_)
        return;
    lastW_ = picture.width();
    lastH_ = picture.height();
    if (onSize_)
        onSize_(lastW_, lastH_);
}
