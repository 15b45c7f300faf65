/*
 * Keeps the process-wide choice of microphone and speaker on top of a replaceable device source.
 * Device lists are read from the source on request, while a choice is stored only as an id and
 * matched against the current list at each query. One mutex guards the source and the ids, and
 * changes to them advance the generation under it.
 */
#include "livekit/AudioManager.h"

#include "livekit/ErrorCode.h"
#include "livekit/core/PlatformAudioDevices.h"

#include <algorithm>

namespace livekit {
namespace {

// An id that is no longer listed falls through instead of failing: with devices a and b (the
// default), a stored c gives b. The id stays stored, so c is used again once it returns.
std::optional<AudioDevice> chosen(const std::vector<AudioDevice> &devices, const std::optional<QString> &id)
{
    if (id) {
        const auto it = std::ranges::find(devices, *id, &AudioDevice::id);
        if (it != devices.end())
            return *it;
    }
    const auto preferred = std::ranges::find(devices, true, &AudioDevice::isDefault);
    if (preferred != devices.end())
        return *preferred;
    if (devices.empty())
        return std::nullopt;
    return devices.front();
}

} // namespace

AudioManager &AudioManager::shared()
{
    static AudioManager manager;
    return manager;
}

void AudioManager::setDeviceSource(std::shared_ptr<AudioDeviceSource> source)
{
    std::lock_guard guard(lock_);
    source_ = std::move(source);
    // Marks the source as not prepare()'s own, so prepare() leaves it alone unless it is null.
    installedByPrepare_.reset();
    inputId_.reset();
    outputId_.reset();
    ++generation_;
}

void AudioManager::prepare()
{
    std::shared_ptr<AudioDeviceSource> current;
    {
        std::lock_guard guard(lock_);
        // Set before connecting, so it records the call, not that a sound server was found.
        prepared_ = true;
        if (source_ && !(installedByPrepare_ && !installedByPrepare_->isSupported()))
            return;
        current = source_;
    }
    // Connecting may take a moment; the lock is not held meanwhile, so streams keep reading the
    // choice. A source installed in between wins.
    auto platform = std::make_shared<detail::PlatformAudioDevices>(qv::AudioSystem::create());
    std::lock_guard guard(lock_);
    // When two calls overlap, the first to finish changes source_ and the second drops its own.
    // The chosen ids survive this swap, unlike in setDeviceSource().
    if (source_ != current)
        return;
    source_ = platform;
    installedByPrepare_ = std::move(platform);
    ++generation_;
}

bool AudioManager::isPrepared() const
{
    std::lock_guard guard(lock_);
    return prepared_;
}

std::vector<AudioDevice> AudioManager::inputDevices() const
{
    std::lock_guard guard(lock_);
    return source_ ? source_->inputDevices() : std::vector<AudioDevice>();
}

std::vector<AudioDevice> AudioManager::outputDevices() const
{
    std::lock_guard guard(lock_);
    return source_ ? source_->outputDevices() : std::vector<AudioDevice>();
}

std::optional<AudioDevice> AudioManager::inputDevice() const
{
    // Listed before locking, because inputDevices() takes the same non-recursive mutex.
    const auto devices = inputDevices();
    std::lock_guard guard(lock_);
    return chosen(devices, inputId_);
}

std::optional<AudioDevice> AudioManager::outputDevice() const
{
    const auto devices = outputDevices();
    std::lock_guard guard(lock_);
    return chosen(devices, outputId_);
}

qv::Result<void> AudioManager::setInputDevice(const QString &id)
{
    return choose(&AudioManager::inputId_, inputDevices(), id, QStringLiteral("microphone"));
}

qv::Result<void> AudioManager::setOutputDevice(const QString &id)
{
    return choose(&AudioManager::outputId_, outputDevices(), id, QStringLiteral("speaker"));
}

qv::Result<void> AudioManager::choose(std::optional<QString> AudioManager::*slot,
                                      const std::vector<AudioDevice> &devices, const QString &id, const QString &kind)
{
    if (std::ranges::find(devices, id, &AudioDevice::id) == devices.end())
        return makeError(ErrorCode::NotFound, QStringLiteral("no %1 has the id %2").arg(kind, id));
    std::lock_guard guard(lock_);
    this->*slot = id;
    // Advances even when the same id is set again.
    ++generation_;
    return {};
}

} // namespace livekit
