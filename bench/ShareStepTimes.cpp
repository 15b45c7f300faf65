/*
 * Follows each picture from its grab to the screen by joining stamps that arrive under different
 * identifiers, then prints the medians per step. A grab appends a record and files its index under
 * the capture time stamp; the encoder's entry finds it there and files it under the encoder's time
 * stamp; the encoder's exit goes from that to the message's key, which the receiver's steps and
 * the relay's log use. A stamp whose link in this chain is not filed yet is dropped. One lock
 * guards the records and the three maps, and records are only appended, so a filed index stays
 * valid.
 */
#include "bench/ShareStepTimes.h"

#include "bench/FrameStamp.h"
#include "bench/Median.h"
#include "bench/StampWindow.h"
#include "tools/devserver/MediaRelay.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace bench {

void ShareStepTimes::grabbed(const qv::VideoFrame &picture)
{
    // The clock is read before the frame stamp, so the time spent reading the stamp does not count
    // as part of the grab.
    const std::int64_t now = steadyUs();
    // Read outside the lock: the grab is not held up by the other steps' stamps.
    const auto stamp = FrameStamp::readSharp(picture);
    std::lock_guard guard(lock_);
    // The size before the append is the new record's index, so both lines must stay in this order
    // and under one lock. A repeated capture time stamp makes the later record the one found.
    byCapture_[picture.timestampUs()] = records_.size();
    records_.push_back({stamp, now});
}

void ShareStepTimes::encoderIn(const qv::VideoFrame &picture, std::int64_t encoderTimestampUs)
{
    const std::int64_t now = steadyUs();
    std::lock_guard guard(lock_);
    if (const auto found = byCapture_.find(picture.timestampUs()); found != byCapture_.end()) {
        records_[found->second].encoderInUs = now;
        // The exit from the encoder is reported without the picture, so the index is filed again
        // under the only number both calls share.
        byEncoder_[encoderTimestampUs] = found->second;
    }
}

void ShareStepTimes::encoderOut(std::int64_t encoderTimestampUs, const QByteArray &message)
{
    const std::int64_t now = steadyUs();
    // The key is worked out after the clock is read and before the lock is taken, so it neither
    // shifts the time nor holds up other steps.
    const std::uint64_t key = ShareStepStamps::key(message);
    std::lock_guard guard(lock_);
    if (const auto found = byEncoder_.find(encoderTimestampUs); found != byEncoder_.end()) {
        records_[found->second].encoderOutUs = now;
        byKey_[key] = found->second;
    }
}

void ShareStepTimes::stampMessage(const QByteArray &message, std::int64_t Record::*step)
{
    const std::int64_t now = steadyUs();
    const std::uint64_t key = ShareStepStamps::key(message);
    std::lock_guard guard(lock_);
    // A message stamped twice for the same step keeps the later time.
    if (const auto found = byKey_.find(key); found != byKey_.end())
        records_[found->second].*step = now;
}

void ShareStepTimes::received(const QByteArray &message)
{
    stampMessage(message, &Record::receivedUs);
}

void ShareStepTimes::released(const QByteArray &message)
{
    stampMessage(message, &Record::releasedUs);
}

void ShareStepTimes::decoded(const QByteArray &message)
{
    stampMessage(message, &Record::decodedUs);
}

void ShareStepTimes::shown(std::uint64_t stamp, std::int64_t atUs)
{
    std::lock_guard guard(lock_);
    // Two grabs may carry the same picture of the screen: the one shown is the last decoded.
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
        // The search runs from the newest grab back. With two records of one stamp decoded at 900
        // and 1200, a picture shown at 1000 belongs to the first. A decode time of 0 means not
        // decoded and never matches.
        if (record->stamp == stamp && record->decodedUs && record->decodedUs <= atUs) {
            if (!record->shownUs)
                record->shownUs = atUs;
            // Stops even when the record already has its time, so showing a picture again neither
            // moves that time nor marks an older record with the same stamp.
            return;
        }
    }
}

void ShareStepTimes::readRelay(const QString &log)
{
    static const QRegularExpression line(QLatin1String(qv::devserver::MediaRelay::kVideoStampTag) +
                                         QStringLiteral("in=(\\d+) out=(\\d+) key=(\\d+)"));
    std::lock_guard guard(lock_);
    for (auto match = line.globalMatch(log); match.hasNext();) {
        const auto stamped = match.next();
        // Call this once the messages are encoded: a line whose key is not filed by then is passed
        // over, not kept for later.
        if (const auto found = byKey_.find(stamped.captured(3).toULongLong()); found != byKey_.end()) {
            records_[found->second].relayInUs = stamped.captured(1).toLongLong();
            records_[found->second].relayOutUs = stamped.captured(2).toLongLong();
        }
    }
}

void ShareStepTimes::print(std::int64_t fromUs) const
{
    std::lock_guard guard(lock_);
    std::vector<const Record *> shown;
    for (const Record &record : records_)
        if (record.shownUs >= fromUs && record.shownUs)
            shown.push_back(&record);
    // Ordered by when they were shown, so the thirds compared below are the start and the end of
    // the run.
    std::sort(shown.begin(), shown.end(), [](const Record *a, const Record *b) { return a->shownUs < b->shownUs; });

    struct Step {
        const char *label;
        std::int64_t Record::*from; // null: from when the picture was drawn (its stamp)
        std::int64_t Record::*to;
    };
    static constexpr Step kSteps[] = {
        {"on the screen before the grab", nullptr, &Record::grabUs},
        {"waiting for the encoder", &Record::grabUs, &Record::encoderInUs},
        {"encode", &Record::encoderInUs, &Record::encoderOutUs},
        {"to the relay", &Record::encoderOutUs, &Record::relayInUs},
        {"in the relay", &Record::relayInUs, &Record::relayOutUs},
        {"to the receiver", &Record::relayOutUs, &Record::receivedUs},
        {"paced", &Record::receivedUs, &Record::releasedUs},
        {"decoded", &Record::releasedUs, &Record::decodedUs},
        {"to the screen", &Record::decodedUs, &Record::shownUs},
        {"glass to glass", nullptr, &Record::shownUs},
    };
    std::printf("    ours step by step over the %zu pictures shown after the warm-up, ms: median (growth from the "
                "first third of them to the last)\n",
                shown.size());
    for (const Step &step : kSteps) {
        std::vector<double> values;
        for (const Record *record : shown) {
            // The stamp is present here: shown() only marks records whose stamp equals the one on
            // the screen.
            const std::int64_t from = step.from ? record->*step.from : std::int64_t(*record->stamp);
            const std::int64_t to = record->*step.to;
            // A picture lacking either end is left out of this step alone, so a step can rest on
            // fewer pictures than the heading counts.
            if (from && to)
                values.push_back(double(to - from) / 1000.0);
        }
        // Ten values compare the first three with the last three; fewer than three values give a
        // growth of 0.
        const std::size_t third = values.size() / 3;
        const auto span = std::ptrdiff_t(third);
        const double growth = third ? median(std::vector<double>(values.end() - span, values.end())) -
                                          median(std::vector<double>(values.begin(), values.begin() + span))
                                    : 0.0;
        std::printf("      %-30s %7.1f (%+.1f)\n", step.label, median(values), growth);
    }
    // Counts over all records, warm-up and unshown pictures included, unlike the medians above.
    const auto reached = [&](std::int64_t Record::*step) {
        return std::count_if(records_.begin(), records_.end(), [step](const Record &r) { return r.*step != 0; });
    };
    std::printf("    pictures: %zu grabbed, %td into the encoder, %td out of it, %td through the relay, %td received, "
                "%td decoded\n",
                records_.size(), reached(&Record::encoderInUs), reached(&Record::encoderOutUs),
                reached(&Record::relayOutUs), reached(&Record::receivedUs), reached(&Record::decodedUs));
}

} // namespace bench
