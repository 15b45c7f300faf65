#pragma once

#include "platform/audio/SharedSound.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::test {

// A sound system whose streams the test feeds by hand, each on its own handler, and which tells
// which of them are still running.
class HandFedSound final : public SharedSound {
public:
    struct Opened {
        Target target;
        Handler handler;
        std::shared_ptr<std::atomic<bool>> running;
    };

    void failWith(std::optional<Error> failure)
    {
        std::lock_guard guard(lock_);
        failure_ = std::move(failure);
    }
    std::vector<Opened> opened() const
    {
        std::lock_guard guard(lock_);
        return opened_;
    }
    // Hands a sample to stream `index` as the sound thread would, unless that stream has ended.
    void feed(std::size_t index, const SoundSample &sample)
    {
        const Opened stream = opened().at(index);
        if (*stream.running)
            stream.handler(sample);
    }

    qv::Result<std::unique_ptr<Stream>> start(Target target, Handler handler) override
    {
        std::lock_guard guard(lock_);
        if (failure_)
            return *failure_;
        auto running = std::make_shared<std::atomic<bool>>(true);
        opened_.push_back({target, std::move(handler), running});
        return std::unique_ptr<Stream>(std::make_unique<HandFedStream>(running));
    }

private:
    class HandFedStream final : public Stream {
    public:
        explicit HandFedStream(std::shared_ptr<std::atomic<bool>> running)
            : running_(std::move(running))
        {}
        ~HandFedStream() override { *running_ = false; }

    private:
        std::shared_ptr<std::atomic<bool>> running_;
    };

    mutable std::mutex lock_;
    std::optional<Error> failure_;
    std::vector<Opened> opened_;
};

inline SoundSample stereoFloat(float left, float right, int frames = 4)
{
    QByteArray interleaved;
    for (int frame = 0; frame < frames; ++frame) {
        interleaved.append(reinterpret_cast<const char *>(&left), 4);
        interleaved.append(reinterpret_cast<const char *>(&right), 4);
    }
    return {SoundFormat {48000, 2, 32, true}, frames, 0, {interleaved}, 0.0};
}

} // namespace qv::test
