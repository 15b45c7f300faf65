/*
 * Implements libwebrtc's audio device interface on top of qv::AudioSystem, with one Side of state
 * each for recording and playout. Control calls take state_: Init opens the sound server,
 * initialize marks a side ready, start opens its stream, and stop destroys the stream and clears
 * the mark. Audio moves on the streams' handler threads, where recorded hands captured chunks to
 * the registered transport and play asks it to fill output chunks. Those handlers take only
 * transportLock_, because stop waits for a running handler while it holds state_. Between chunks,
 * follow moves an unpinned stream to the AudioManager's current choice.
 */
#include "livekit/network/audio/PlatformAudioDeviceModule.h"

#include "livekit/AudioManager.h"
#include "livekit/network/audio/AudioDeviceModule.h"
#include "platform/base/DebugLog.h"

#include <algorithm>
#include <api/make_ref_counted.h>
#include <cstring>
#include <rtc_base/time_utils.h>

namespace livekit::network {
namespace {

constexpr int kSampleRate = 48000;
// Top of the volume scale shown to libwebrtc; a stream's volume is the fraction of it, so 51
// becomes 51 / 255 = 0.2.
constexpr uint32_t kMaxSpeakerVolume = 255;
// After the server's devices change, how many chunks (10 ms each) keep looking for a new choice:
// the AudioManager's device list comes from another connection and may learn of it a little later.
constexpr int kRecheckChunks = 100;

std::optional<AudioDevice> managerChoice(bool input)
{
    auto &manager = AudioManager::shared();
    return input ? manager.inputDevice() : manager.outputDevice();
}

std::vector<AudioDevice> managerDevices(bool input)
{
    auto &manager = AudioManager::shared();
    return input ? manager.inputDevices() : manager.outputDevices();
}

// Cuts the UTF-8 form to size - 1 bytes, not characters, so the terminator always fits: a 128-byte
// buffer takes at most 127 bytes of text. The terminator is written even for empty text, so size
// must be at least 1.
void copyText(const QString &text, char *into, std::size_t size)
{
    const QByteArray bytes = text.toUtf8().left(qsizetype(size) - 1);
    std::memcpy(into, bytes.constData(), std::size_t(bytes.size()));
    into[bytes.size()] = '\0';
}

} // namespace

// The module comes back uninitialised: until Init runs it reports no devices, and InitPlayout and
// InitRecording fail.
rtc::scoped_refptr<webrtc::AudioDeviceModule> makeAudioDeviceModule()
{
    return rtc::make_ref_counted<PlatformAudioDeviceModule>();
}

PlatformAudioDeviceModule::PlatformAudioDeviceModule()
    : speakerVolume_(kMaxSpeakerVolume)
{}

PlatformAudioDeviceModule::~PlatformAudioDeviceModule()
{
    // The stream handlers and the devices-changed handler capture this, so they must be gone
    // before the members are. After an explicit Terminate this does nothing.
    Terminate();
}

int32_t PlatformAudioDeviceModule::ActiveAudioLayer(AudioLayer *audioLayer) const
{
    *audioLayer = kLinuxPulseAudio;
    return 0;
}

int32_t PlatformAudioDeviceModule::RegisterAudioCallback(webrtc::AudioTransport *audioCallback)
{
    // The handlers hold this lock while they call the transport, so once this returns the previous
    // callback is no longer in use, and passing null detaches it. Taking state_ here would not
    // give that guarantee, since the handlers don't hold it.
    std::lock_guard guard(transportLock_);
    transport_ = audioCallback;
    return 0;
}

// Always succeeds, as libwebrtc requires: without a sound server the module simply has no devices.
int32_t PlatformAudioDeviceModule::Init()
{
    std::lock_guard guard(state_);
    // A repeated Init keeps the existing connection and any running streams.
    if (initialized_)
        return 0;
    system_ = qv::AudioSystem::create();
    if (!system_->isSupported())
        quorvaneDebugLog(QStringLiteral("audio device module: %1").arg(system_->error().message));
    // Only arms the counters; the handler threads do the looking. 100 chunks of 10 ms give the
    // AudioManager about one second to catch up.
    system_->setDevicesChangedHandler([this] {
        recording_.recheck = kRecheckChunks;
        playout_.recheck = kRecheckChunks;
    });
    initialized_ = true;
    return 0;
}

int32_t PlatformAudioDeviceModule::Terminate()
{
    std::lock_guard guard(state_);
    if (!initialized_)
        return 0;
    // The streams go before the system that opened them. state_ is already held, hence stop()
    // rather than StopRecording() and StopPlayout(). The pinned device, stereo setting and speaker
    // volume survive and apply again after another Init.
    stop(recording_);
    stop(playout_);
    system_->setDevicesChangedHandler({});
    system_.reset();
    initialized_ = false;
    return 0;
}

bool PlatformAudioDeviceModule::Initialized() const
{
    std::lock_guard guard(state_);
    return initialized_;
}

// Called with state_ held. initialized_ is tested first because system_ is null before Init and
// after Terminate.
bool PlatformAudioDeviceModule::supported() const
{
    return initialized_ && system_->isSupported();
}

std::vector<qv::AudioEndpoint> PlatformAudioDeviceModule::endpoints(Kind kind) const
{
    if (!supported())
        return {};
    return kind == Kind::Recording ? system_->microphones() : system_->speakers();
}

// The device a stream of this side opens: the pinned one, else the AudioManager's choice; empty
// (the server's default) when the AudioManager has no devices.
QString PlatformAudioDeviceModule::chosenId(const Side &side) const
{
    if (side.pinned)
        return *side.pinned;
    const auto chosen = managerChoice(side.kind == Kind::Recording);
    return chosen ? chosen->id : QString();
}

// Called with state_ held. An empty id means the server's default, so it matches the endpoint
// flagged as default. The result is 0 when nothing matches, which stereoAvailable reads as no
// stereo.
int PlatformAudioDeviceModule::channelsOf(const Side &side) const
{
    const QString id = chosenId(side);
    const auto all = endpoints(side.kind);
    const auto found = std::ranges::find_if(
        all, [&](const qv::AudioEndpoint &endpoint) { return id.isEmpty() ? endpoint.isDefault : endpoint.id == id; });
    return found == all.end() ? 0 : found->channels;
}

// The extra entry is index 0, which follows the AudioManager's choice. With two devices the answer
// is 3: index 0 follows, 1 and 2 are the devices themselves. The count uses the AudioManager's
// list, as deviceName and setDevice do, so that the indexes agree. Without a sound server there is
// not even an index 0.
int16_t PlatformAudioDeviceModule::PlayoutDevices()
{
    std::lock_guard guard(state_);
    return supported() ? int16_t(managerDevices(false).size() + 1) : 0;
}

int16_t PlatformAudioDeviceModule::RecordingDevices()
{
    std::lock_guard guard(state_);
    return supported() ? int16_t(managerDevices(true).size() + 1) : 0;
}

// Index 0 gives the device currently chosen, or the name "default" with an empty id if there is
// none. Higher indexes are one above the list position: with two devices, 2 reads devices[1] and 3
// fails. guid may be null, name may not.
int32_t PlatformAudioDeviceModule::deviceName(Kind kind, uint16_t index, char *name, char *guid)
{
    std::lock_guard guard(state_);
    if (!supported())
        return -1;
    const bool input = kind == Kind::Recording;
    std::optional<AudioDevice> device;
    if (index == 0) {
        device = managerChoice(input);
        if (!device)
            device = AudioDevice {QString(), QStringLiteral("default"), true};
    } else {
        const auto devices = managerDevices(input);
        if (index > devices.size())
            return -1;
        device = devices[index - 1];
    }
    copyText(device->name, name, webrtc::kAdmMaxDeviceNameSize);
    if (guid)
        copyText(device->id, guid, webrtc::kAdmMaxGuidSize);
    return 0;
}

int32_t PlatformAudioDeviceModule::PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                                     char guid[webrtc::kAdmMaxGuidSize])
{
    return deviceName(Kind::Playout, index, name, guid);
}

int32_t PlatformAudioDeviceModule::RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                                       char guid[webrtc::kAdmMaxGuidSize])
{
    return deviceName(Kind::Recording, index, name, guid);
}

// Takes state_ itself. The id is pinned rather than the index, so a later change in the list's
// order does not switch devices. Index 0 removes the pin and lets the side follow the AudioManager
// again.
int32_t PlatformAudioDeviceModule::setDevice(Side &side, uint16_t index)
{
    std::lock_guard guard(state_);
    // The device is fixed from initialize until stop. follow relies on this when it reads pinned
    // without state_.
    if (side.initialized)
        return -1;
    if (index == 0) {
        side.pinned.reset();
        return 0;
    }
    const auto devices = managerDevices(side.kind == Kind::Recording);
    if (index > devices.size())
        return -1;
    side.pinned = devices[index - 1].id;
    return 0;
}

int32_t PlatformAudioDeviceModule::SetPlayoutDevice(uint16_t index)
{
    return setDevice(playout_, index);
}
// The device type is ignored: every value selects index 0, the entry that follows the
// AudioManager.
int32_t PlatformAudioDeviceModule::SetPlayoutDevice(WindowsDeviceType)
{
    return setDevice(playout_, 0);
}
int32_t PlatformAudioDeviceModule::SetRecordingDevice(uint16_t index)
{
    return setDevice(recording_, index);
}
int32_t PlatformAudioDeviceModule::SetRecordingDevice(WindowsDeviceType)
{
    return setDevice(recording_, 0);
}

// The call itself always succeeds; a missing sound server shows up as false, not as an error.
int32_t PlatformAudioDeviceModule::available(Kind kind, bool *available)
{
    std::lock_guard guard(state_);
    *available = !endpoints(kind).empty();
    return 0;
}

int32_t PlatformAudioDeviceModule::PlayoutIsAvailable(bool *available)
{
    return this->available(Kind::Playout, available);
}
int32_t PlatformAudioDeviceModule::RecordingIsAvailable(bool *available)
{
    return this->available(Kind::Recording, available);
}

// Opens nothing: it checks that the side has a device and lets start proceed. Repeating it before
// start is harmless, but it fails while a stream exists.
int32_t PlatformAudioDeviceModule::initialize(Side &side)
{
    std::lock_guard guard(state_);
    if (side.stream)
        return -1;
    if (endpoints(side.kind).empty())
        return -1;
    side.initialized = true;
    return 0;
}

int32_t PlatformAudioDeviceModule::InitPlayout()
{
    return initialize(playout_);
}
int32_t PlatformAudioDeviceModule::InitRecording()
{
    return initialize(recording_);
}

bool PlatformAudioDeviceModule::PlayoutIsInitialized() const
{
    std::lock_guard guard(state_);
    return playout_.initialized;
}

bool PlatformAudioDeviceModule::RecordingIsInitialized() const
{
    std::lock_guard guard(state_);
    return recording_.initialized;
}

// Needs a prior initialize, and stop undoes that, so each restart must initialise again. Starting
// a running side succeeds without touching its stream.
int32_t PlatformAudioDeviceModule::start(Side &side)
{
    std::lock_guard guard(state_);
    if (!side.initialized)
        return -1;
    if (side.stream)
        return 0;
    const qv::AudioFormat format {kSampleRate, side.stereo ? 2 : 1};
    const QString device = chosenId(side);
    // Noted before the stream opens, so a choice made while it is opening still differs from
    // seenGeneration and is picked up by follow.
    side.seenGeneration = AudioManager::shared().choiceGeneration();
    side.recheck = 0;
    // The channel count is captured by value, so the handler keeps the format the stream was
    // opened with and need not read side.stereo, which state_ guards.
    auto stream =
        side.kind == Kind::Recording
            ? system_->startCapture(device, format,
                                    [this, channels = format.channels](std::span<const std::int16_t> chunk) {
                                        recorded(chunk, channels);
                                    })
            : system_->startPlayback(device, format, [this, channels = format.channels](std::span<std::int16_t> chunk) {
                  play(chunk, channels);
              });
    // The side stays initialised after a failure, so start can be tried again.
    if (!stream) {
        quorvaneDebugLog(QStringLiteral("audio device module: %1").arg(stream.error().message));
        return -1;
    }
    side.stream = std::move(stream).value();
    // Applies a volume set before this stream existed; 128 becomes 128 / 255, about 0.5. At full
    // volume the new stream is left as it was opened.
    if (side.kind == Kind::Playout && speakerVolume_ != kMaxSpeakerVolume)
        side.stream->setVolume(double(speakerVolume_) / kMaxSpeakerVolume);
    // Published last. A handler that runs earlier finds live null, so it skips following and
    // counts the latency as 0.
    side.live = side.stream.get();
    return 0;
}

// With state_ held. Once the stream is destroyed its handler is not running and never runs again.
int32_t PlatformAudioDeviceModule::stop(Side &side)
{
    // Cleared before the stream is destroyed, so a handler starting now leaves the stream alone.
    // One that has already read the pointer may go on using it, because the reset waits for it.
    side.live = nullptr;
    side.stream.reset();
    side.initialized = false;
    return 0;
}

int32_t PlatformAudioDeviceModule::StartPlayout()
{
    return start(playout_);
}
int32_t PlatformAudioDeviceModule::StartRecording()
{
    return start(recording_);
}

int32_t PlatformAudioDeviceModule::StopPlayout()
{
    std::lock_guard guard(state_);
    return stop(playout_);
}

int32_t PlatformAudioDeviceModule::StopRecording()
{
    std::lock_guard guard(state_);
    return stop(recording_);
}

bool PlatformAudioDeviceModule::Playing() const
{
    std::lock_guard guard(state_);
    return playout_.stream != nullptr;
}

bool PlatformAudioDeviceModule::Recording() const
{
    std::lock_guard guard(state_);
    return recording_.stream != nullptr;
}

// On the handler thread: moves a stream that follows the AudioManager to its new choice. The
// stream is alive here, because destroying it waits for the handler that is running.
void PlatformAudioDeviceModule::follow(Side &side)
{
    // Read once into a local, since stop may clear live at any moment.
    qv::AudioStream *stream = side.live;
    if (!stream || side.pinned)
        return;
    const auto generation = AudioManager::shared().choiceGeneration();
    // The usual chunk ends here after comparing a number. Past this point either the choice
    // changed or a recheck is running, which uses up one count per chunk.
    if (generation == side.seenGeneration && side.recheck <= 0)
        return;
    side.seenGeneration = generation;
    if (side.recheck > 0)
        --side.recheck;
    const auto chosen = managerChoice(side.kind == Kind::Recording);
    // Without a choice the stream stays where it is, and an unchanged id causes no move. Moving
    // keeps the same stream object, so live remains valid.
    if (chosen && chosen->id != stream->deviceId())
        stream->moveTo(chosen->id);
}

void PlatformAudioDeviceModule::recorded(std::span<const std::int16_t> chunk, int channels)
{
    follow(recording_);
    // When the chunk's first sample was captured: now, less what still sits in the server's buffers.
    std::chrono::microseconds captureLatency {0};
    if (qv::AudioStream *stream = recording_.live)
        captureLatency = stream->latency();
    // Microseconds to nanoseconds: a latency of 12 ms is 12000 µs, so the capture time lies
    // 12,000,000 ns before now.
    const int64_t capturedNs = rtc::TimeNanos() - captureLatency.count() * 1000;
    // The total of both directions, which libwebrtc's echo canceller uses to align playout with
    // capture: 30 ms last measured by play plus 12 ms here gives 42.
    const auto delayMs = uint32_t(playoutDelayMs_ + captureLatency.count() / 1000);
    std::lock_guard guard(transportLock_);
    if (!transport_)
        return;
    // Required by the interface, but a level suggested by the transport is dropped, as this module
    // does not control the microphone's volume.
    uint32_t newMicLevel = 0;
    // Counts are per channel: a 10 ms stereo chunk holds 960 values, passed as 480 samples of 4
    // bytes each.
    transport_->RecordedDataIsAvailable(chunk.data(), chunk.size() / std::size_t(channels),
                                        sizeof(std::int16_t) * std::size_t(channels), std::size_t(channels),
                                        kSampleRate, delayMs, 0, 0, false, newMicLevel, capturedNs);
}

void PlatformAudioDeviceModule::play(std::span<std::int16_t> chunk, int channels)
{
    follow(playout_);
    // Stored for recorded and PlayoutDelay. The cap keeps the value within 16 bits: 70000 ms
    // becomes 65535 instead of wrapping round to 4464. While live is null the last value stands.
    if (qv::AudioStream *stream = playout_.live)
        playoutDelayMs_ = uint16_t(std::min<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(stream->latency()).count(), 0xffff));
    std::lock_guard guard(transportLock_);
    if (!transport_)
        return;
    // The interface demands these outputs; none of them is used afterwards.
    std::size_t written = 0;
    int64_t elapsedMs = 0;
    int64_t ntpMs = 0;
    transport_->NeedMorePlayData(chunk.size() / std::size_t(channels), sizeof(std::int16_t) * std::size_t(channels),
                                 std::size_t(channels), kSampleRate, chunk.data(), written, &elapsedMs, &ntpMs);
}

// Opens nothing; success only means that an output device exists at this moment.
int32_t PlatformAudioDeviceModule::InitSpeaker()
{
    std::lock_guard guard(state_);
    return endpoints(Kind::Playout).empty() ? -1 : 0;
}

// Worked out afresh from the device list, so the answer can change as devices come and go, whether
// or not InitSpeaker was called.
bool PlatformAudioDeviceModule::SpeakerIsInitialized() const
{
    std::lock_guard guard(state_);
    return !endpoints(Kind::Playout).empty();
}

int32_t PlatformAudioDeviceModule::InitMicrophone()
{
    std::lock_guard guard(state_);
    return endpoints(Kind::Recording).empty() ? -1 : 0;
}

bool PlatformAudioDeviceModule::MicrophoneIsInitialized() const
{
    std::lock_guard guard(state_);
    return !endpoints(Kind::Recording).empty();
}

// The speaker volume is the playout stream's own volume, never the device's: other programs keep theirs.
int32_t PlatformAudioDeviceModule::SpeakerVolumeIsAvailable(bool *available)
{
    std::lock_guard guard(state_);
    *available = supported();
    return 0;
}

int32_t PlatformAudioDeviceModule::SetSpeakerVolume(uint32_t volume)
{
    std::lock_guard guard(state_);
    if (volume > kMaxSpeakerVolume)
        return -1;
    // Kept even without a playout stream, so that start can apply it later. It also stays stored
    // when the running stream rejects it and the call returns -1.
    speakerVolume_ = volume;
    if (playout_.stream && !playout_.stream->setVolume(double(volume) / kMaxSpeakerVolume))
        return -1;
    return 0;
}

int32_t PlatformAudioDeviceModule::SpeakerVolume(uint32_t *volume) const
{
    std::lock_guard guard(state_);
    *volume = speakerVolume_;
    return 0;
}

int32_t PlatformAudioDeviceModule::MaxSpeakerVolume(uint32_t *maxVolume) const
{
    *maxVolume = kMaxSpeakerVolume;
    return 0;
}

int32_t PlatformAudioDeviceModule::MinSpeakerVolume(uint32_t *minVolume) const
{
    *minVolume = 0;
    return 0;
}

// The microphone's level belongs to the user's mixer; libwebrtc's gain control works digitally.
int32_t PlatformAudioDeviceModule::MicrophoneVolumeIsAvailable(bool *available)
{
    *available = false;
    return 0;
}

// This and the three getters below fail without writing their output, in line with
// MicrophoneVolumeIsAvailable answering false.
int32_t PlatformAudioDeviceModule::SetMicrophoneVolume(uint32_t)
{
    return -1;
}
int32_t PlatformAudioDeviceModule::MicrophoneVolume(uint32_t *) const
{
    return -1;
}
int32_t PlatformAudioDeviceModule::MaxMicrophoneVolume(uint32_t *) const
{
    return -1;
}
int32_t PlatformAudioDeviceModule::MinMicrophoneVolume(uint32_t *) const
{
    return -1;
}

// Muting is the tracks' business (a muted track sends silence); the devices are never muted.
int32_t PlatformAudioDeviceModule::SpeakerMuteIsAvailable(bool *available)
{
    *available = false;
    return 0;
}

int32_t PlatformAudioDeviceModule::SetSpeakerMute(bool)
{
    return -1;
}
int32_t PlatformAudioDeviceModule::SpeakerMute(bool *) const
{
    return -1;
}

int32_t PlatformAudioDeviceModule::MicrophoneMuteIsAvailable(bool *available)
{
    *available = false;
    return 0;
}

int32_t PlatformAudioDeviceModule::SetMicrophoneMute(bool)
{
    return -1;
}
int32_t PlatformAudioDeviceModule::MicrophoneMute(bool *) const
{
    return -1;
}

// Judges the device the side would open now, so the answer may change with the AudioManager's
// choice. An unknown device counts 0 channels and gives false.
int32_t PlatformAudioDeviceModule::stereoAvailable(const Side &side, bool *available) const
{
    std::lock_guard guard(state_);
    *available = channelsOf(side) >= 2;
    return 0;
}

int32_t PlatformAudioDeviceModule::setStereo(Side &side, bool enable)
{
    std::lock_guard guard(state_);
    // A stream's channel count is fixed when it opens. Unlike the device, stereo may still change
    // between initialize and start.
    if (side.stream)
        return -1;
    side.stereo = enable;
    return 0;
}

// Reports the setting requested through setStereo, not what the device can do.
int32_t PlatformAudioDeviceModule::stereo(const Side &side, bool *enabled) const
{
    std::lock_guard guard(state_);
    *enabled = side.stereo;
    return 0;
}

int32_t PlatformAudioDeviceModule::StereoPlayoutIsAvailable(bool *available) const
{
    return stereoAvailable(playout_, available);
}
int32_t PlatformAudioDeviceModule::SetStereoPlayout(bool enable)
{
    return setStereo(playout_, enable);
}
int32_t PlatformAudioDeviceModule::StereoPlayout(bool *enabled) const
{
    return stereo(playout_, enabled);
}
int32_t PlatformAudioDeviceModule::StereoRecordingIsAvailable(bool *available) const
{
    return stereoAvailable(recording_, available);
}
int32_t PlatformAudioDeviceModule::SetStereoRecording(bool enable)
{
    return setStereo(recording_, enable);
}
int32_t PlatformAudioDeviceModule::StereoRecording(bool *enabled) const
{
    return stereo(recording_, enabled);
}

// The latency play measured on its latest chunk, read without state_; it keeps that value after
// playout stops.
int32_t PlatformAudioDeviceModule::PlayoutDelay(uint16_t *delayMS) const
{
    *delayMS = playoutDelayMs_;
    return 0;
}

} // namespace livekit::network
