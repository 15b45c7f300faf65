#pragma once

// Where the time of our H.265 share goes, picture by picture: the share services' step stamps
// (grab, encoder in and out, receiver in, decoded), the relay's (in and out, from the dev
// server's log) and the bench's own (the picture shown), tied to each other by the frame stamp
// the grabbed picture carries (bench/FrameStamp), its time stamps and its message's key. All
// times are steady-clock microseconds, in this process and the relay's alike.

#include "sdk/ScreenShare/ShareStepStamps.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace bench {

class ShareStepTimes final : public Quorvane::ShareStepStamps {
public:
    void grabbed(const qv::VideoFrame &picture) override;
    void encoderIn(const qv::VideoFrame &picture, std::int64_t encoderTimestampUs) override;
    void encoderOut(std::int64_t encoderTimestampUs, const QByteArray &message) override;
    void received(const QByteArray &message) override;
    void released(const QByteArray &message) override;
    void decoded(const QByteArray &message) override;

    // The view showed the picture carrying `stamp`.
    void shown(std::uint64_t stamp, std::int64_t atUs);
    // The relay's stamps, from the dev server's log lines.
    void readRelay(const QString &log);
    // Per step the median over the pictures shown from `fromUs` on, and how it grew from the first
    // third of them to the last; then how many pictures reached each step.
    void print(std::int64_t fromUs) const;

private:
    // One captured picture and when it reached each step (0: it did not).
    struct Record {
        std::optional<std::uint64_t> stamp; // absent when its frame stamp does not read
        std::int64_t grabUs = 0;
        std::int64_t encoderInUs = 0;
        std::int64_t encoderOutUs = 0;
        std::int64_t relayInUs = 0;
        std::int64_t relayOutUs = 0;
        std::int64_t receivedUs = 0;
        std::int64_t releasedUs = 0;
        std::int64_t decodedUs = 0;
        std::int64_t shownUs = 0;
    };
    // Stamps the step of the record of `message` with now.
    void stampMessage(const QByteArray &message, std::int64_t Record::*step);

    mutable std::mutex lock_;
    std::vector<Record> records_; // in capture order
    std::map<std::int64_t, std::size_t> byCapture_;
    std::map<std::int64_t, std::size_t> byEncoder_;
    std::map<std::uint64_t, std::size_t> byKey_;
};

} // namespace bench
