#pragma once

#include "platform/codec/VideoCodec.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

namespace qv::test {

// One access unit of a real encode, in decode order, with the picture's display index.
struct EncodedUnit {
    QByteArray annexB;
    std::int64_t displayIndex = 0;
};

// `frames` pictures of moving content encoded by libavcodec's libx265 or libx264 (in-band
// parameter sets, Annex B), with up to `bFrames` B-frames between references.
std::vector<EncodedUnit> encodeHevc(int frames, int bFrames);
std::vector<EncodedUnit> encodeH264(int frames);

struct EncodeSettings {
    const char *encoder = "libx265"; // or "libx264"
    int width = 160;
    int height = 96;
    int frames = 10;
    int bFrames = 0;
    const char *options = "log-level=error"; // x265-params or x264-params
    QImage card;                             // when set, every picture shows it, scaled to the size
};
std::vector<EncodedUnit> encodeWith(const EncodeSettings &settings);

// Every picture a fresh software decoder gives for the units, in order.
std::vector<QImage> decodeAll(VideoCodec codec, const std::vector<EncodedUnit> &units);

} // namespace qv::test
