// Which kind of failure each libav error code a replay load meets stands for.
#include "platform/media/FfmpegStreamDecoder.h"

extern "C" {
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using qv::media::MediaFailure;

// Walks a table of codes through ffmpegMediaFailure and expects one kind for each, so moving a
// code to another kind means changing its row here too.
TEST(FfmpegMediaFailureTest, everyCodeAReplayLoadMeetsHasItsKind)
{
    // Several codes share a kind: a reset and a broken pipe are both connectionReset, and file
    // errors join their HTTP counterparts, ENOENT with 404 and EACCES with 401 and 403. ENOMEM and
    // AVERROR_UNKNOWN have no kind of their own and fall to other.
    const std::pair<int, MediaFailure> cases[] = {
        {0, MediaFailure::none},
        {AVERROR(EIO), MediaFailure::ioError},
        {AVERROR(ECONNREFUSED), MediaFailure::connectionRefused},
        {AVERROR(ECONNRESET), MediaFailure::connectionReset},
        {AVERROR(EPIPE), MediaFailure::connectionReset},
        {AVERROR(ETIMEDOUT), MediaFailure::timedOut},
        {AVERROR(ENETUNREACH), MediaFailure::unreachable},
        {AVERROR(EHOSTUNREACH), MediaFailure::unreachable},
        {AVERROR(ENOENT), MediaFailure::notFound},
        {AVERROR_HTTP_NOT_FOUND, MediaFailure::notFound},
        {AVERROR(EACCES), MediaFailure::forbidden},
        {AVERROR_HTTP_FORBIDDEN, MediaFailure::forbidden},
        {AVERROR_HTTP_UNAUTHORIZED, MediaFailure::forbidden},
        {AVERROR_HTTP_SERVER_ERROR, MediaFailure::serverError},
        {AVERROR_HTTP_BAD_REQUEST, MediaFailure::requestRejected},
        {AVERROR_HTTP_OTHER_4XX, MediaFailure::requestRejected},
        {AVERROR_INVALIDDATA, MediaFailure::invalidData},
        {AVERROR_DEMUXER_NOT_FOUND, MediaFailure::unsupportedFormat},
        {AVERROR_PROTOCOL_NOT_FOUND, MediaFailure::unsupportedFormat},
        {AVERROR_DECODER_NOT_FOUND, MediaFailure::noDecoder},
        {AVERROR_EOF, MediaFailure::endOfFile},
        {AVERROR(ENOMEM), MediaFailure::other},
        {AVERROR_UNKNOWN, MediaFailure::other},
    };
    for (const auto &[code, failure] : cases) {
        // The trace names the code, since the expectation by itself would show only the two kinds
        // that differ.
        SCOPED_TRACE(code);
        EXPECT_EQ(qv::media::ffmpegMediaFailure(code), failure);
    }
}

} // namespace
