#pragma once

#include "livekit/network/media/FrameVideoSource.h"

#include <QString>

#include <map>
#include <mutex>

namespace livekit::network {

// The video sources of the published local tracks by track sid: capture threads deliver into
// them while the session's queue adds and removes them.
class VideoSources final {
public:
    void set(const QString &trackSid, rtc::scoped_refptr<FrameVideoSource> source)
    {
        std::lock_guard guard(lock_);
        sources_[trackSid] = std::move(source);
    }
    void erase(const QString &trackSid)
    {
        std::lock_guard guard(lock_);
        sources_.erase(trackSid);
    }
    void clear()
    {
        std::lock_guard guard(lock_);
        sources_.clear();
    }
    // A frame of a track with no source (not published here, or gone) is dropped.
    void deliver(const QString &trackSid, const qv::VideoFrame &frame) const
    {
        rtc::scoped_refptr<FrameVideoSource> source;
        {
            std::lock_guard guard(lock_);
            if (const auto found = sources_.find(trackSid); found != sources_.end())
                source = found->second;
        }
        if (source)
            source->deliver(frame);
    }

private:
    mutable std::mutex lock_;
    std::map<QString, rtc::scoped_refptr<FrameVideoSource>> sources_;
};

} // namespace livekit::network
