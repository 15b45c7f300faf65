/*
 * Turns a byte stream into complete HTTP requests with a state machine that keeps its place
 * between calls. feed() appends to one buffer, and next() moves pos_ through it phase by phase
 * until a request is whole, the bytes run out or the input is refused. Heads, chunk size lines and
 * trailer lines are located by find(), while body bytes are copied into request_ as they come. A
 * caller runs next() until it asks for more and then feeds, as HttpServer::process does. A refusal
 * leaves the phase and the partial request as they are, so parsing must not go on after one.
 */
#include "tools/net/HttpRequestParser.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace qv::net {
namespace {

constexpr qsizetype kMaxSize = std::numeric_limits<qsizetype>::max();

HttpServerResponse refusal(int status, const char *reason)
{
    return HttpServerResponse::text(status, QByteArray(reason) + '\n');
}

// A decimal or hexadecimal size, digits only; nothing when malformed or beyond qsizetype.
std::optional<qsizetype> parseSize(const QByteArray &text, int base)
{
    std::uint64_t value = 0;
    const char *end = text.constData() + text.size();
    const auto [stop, error] = std::from_chars(text.constData(), end, value, base);
    // For an unsigned value from_chars takes no sign, space or "0x" and stops at the first foreign
    // character, so "+5", "0x10" and "5, 5" are all refused.
    if (text.isEmpty() || error != std::errc() || stop != end || value > std::uint64_t(kMaxSize))
        return std::nullopt;
    return qsizetype(value);
}

HttpRequestParser::Next needMore()
{
    return std::optional<HttpServerRequest>();
}

} // namespace

HttpRequestParser::HttpRequestParser(const HttpServerLimits &limits)
    : limits_(limits)
{}

void HttpRequestParser::feed(const QByteArray &bytes)
{
    // Parsed bytes go once they are at least half the buffer, so each byte moves a bounded number of times.
    if (pos_ > 0 && pos_ * 2 >= buffer_.size()) {
        buffer_.remove(0, pos_);
        // An offset into the same buffer, so it moves along: with 100 bytes held, pos_ 60 and
        // scanned_ 80, 40 bytes stay and scanned_ becomes 20. After a hit it is 0, hence the
        // clamp.
        scanned_ = std::max<qsizetype>(0, scanned_ - pos_);
        pos_ = 0;
    }
    buffer_ += bytes;
}

std::optional<qsizetype> HttpRequestParser::find(const char *pattern, qsizetype length)
{
    // Resumes where the last failed search for the same thing ended.
    const qsizetype from = std::max(pos_, scanned_ - (length - 1));
    // A match may straddle two feeds: when a search for the 4-byte head end fails in 50 bytes, the
    // next one starts at 47.
    const qsizetype at = buffer_.indexOf(QByteArrayView(pattern, length), from);
    if (at < 0) {
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    // One scanned_ serves all patterns because the phase, and with it the pattern, changes only
    // after a hit, which clears it here.
    scanned_ = 0;
    return at;
}

HttpRequestParser::Next HttpRequestParser::next()
{
    for (;;) {
        switch (phase_) {
        case Phase::head: {
            const auto end = find("\r\n\r\n", 4);
            // HttpServer keeps maxBufferedBytes at or above maxHeaderBytes, so a buffer filled
            // without a head end is refused here instead of waiting for bytes that process() has
            // no room to read.
            if (!end && buffered() >= limits_.maxHeaderBytes)
                return refusal(431, "header section too large");
            if (!end)
                return needMore();
            if (*end + 4 - pos_ > limits_.maxHeaderBytes)
                return refusal(431, "header section too large");
            if (auto refused = readHead(*end))
                return *refused;
            if (phase_ == Phase::head)
                return takeRequest();
            break;
        }
        case Phase::body:
        case Phase::chunkData: {
            // Bytes past the due amount belong to what follows, such as a pipelined request, and
            // stay in the buffer.
            const qsizetype take = std::min(remaining_, buffered());
            request_.body.append(buffer_.constData() + pos_, take);
            pos_ += take;
            remaining_ -= take;
            if (remaining_ > 0)
                return needMore();
            if (phase_ == Phase::body)
                return takeRequest();
            phase_ = Phase::chunkEnd;
            break;
        }
        case Phase::chunkEnd:
            if (buffered() < 2)
                return needMore();
            if (buffer_[pos_] != '\r' || buffer_[pos_ + 1] != '\n')
                return refusal(400, "bad chunked body");
            pos_ += 2;
            phase_ = Phase::chunkSize;
            break;
        case Phase::chunkSize: {
            const auto end = find("\r\n", 2);
            if (!end && buffered() >= limits_.maxHeaderBytes)
                return refusal(400, "chunk size line too long");
            if (!end)
                return needMore();
            // Chunk extensions, after ';', carry nothing this server uses.
            const QByteArray line = buffer_.mid(pos_, *end - pos_);
            const qsizetype semicolon = line.indexOf(';');
            const auto size = parseSize((semicolon < 0 ? line : line.left(semicolon)).trimmed(), 16);
            pos_ = *end + 2;
            // Subtracting first keeps the sum below from overflowing. The body limit then counts
            // what is decoded so far plus the announced chunk, before any of that chunk's data is
            // taken.
            if (!size || *size > kMaxSize - request_.body.size())
                return refusal(400, "bad chunk size");
            if (request_.body.size() + *size > limits_.maxBodyBytes)
                return refusal(413, "body too large");
            remaining_ = *size;
            phase_ = *size == 0 ? Phase::trailer : Phase::chunkData;
            break;
        }
        case Phase::trailer: {
            // Trailer fields are read past and dropped.
            const auto end = find("\r\n", 2);
            if (!end && trailerBytes_ + buffered() >= limits_.maxHeaderBytes)
                return refusal(431, "trailer section too large");
            if (!end)
                return needMore();
            // An empty line ends the section; this has to be read before pos_ moves. "X:
            // 1\r\n\r\n" adds 6 and then 2 to trailerBytes_.
            const bool last = *end == pos_;
            trailerBytes_ += *end + 2 - pos_;
            pos_ = *end + 2;
            if (trailerBytes_ > limits_.maxHeaderBytes)
                return refusal(431, "trailer section too large");
            if (last)
                return takeRequest();
            break;
        }
        }
    }
}

std::optional<HttpServerResponse> HttpRequestParser::readHead(qsizetype end)
{
    const QList<QByteArray> lines = buffer_.mid(pos_, end - pos_).split('\n');
    pos_ = end + 4;
    // Two spaces in a row give an empty fourth piece, so such a line is refused.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return refusal(400, "bad request line");
    request_.method = requestLine[0];
    request_.target = requestLine[1];
    // "/a?b=1" gives the path "/a" and the query "b=1"; nothing is percent-decoded here.
    const qsizetype question = request_.target.indexOf('?');
    request_.path = question < 0 ? request_.target : request_.target.left(question);
    request_.query = question < 0 ? QByteArray() : request_.target.mid(question + 1);
    std::vector<QByteArray> lengths;
    std::vector<QByteArray> codings;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return refusal(400, "bad header");
        QByteArray name = line.left(colon).trimmed();
        QByteArray value = line.mid(colon + 1).trimmed();
        // Values are collected rather than overwritten so that repeats show: even two equal
        // Content-Length lines are refused below.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            lengths.push_back(value);
        else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            codings.push_back(value);
        request_.headers.emplace_back(std::move(name), std::move(value));
    }

    // Framing the peer and this server could read differently is refused, so no request can hide
    // inside another's body.
    if (!codings.empty()) {
        if (!lengths.empty())
            return refusal(400, "both content length and transfer encoding");
        if (codings.size() != 1 || codings.front().compare("chunked", Qt::CaseInsensitive) != 0)
            return refusal(501, "only the chunked transfer coding is supported");
        phase_ = Phase::chunkSize;
        trailerBytes_ = 0;
        return std::nullopt;
    }
    if (lengths.size() > 1)
        return refusal(400, "more than one content length");
    if (lengths.empty())
        return std::nullopt;
    const auto length = parseSize(lengths.front(), 10);
    if (!length)
        return refusal(400, "bad content length");
    if (*length > limits_.maxBodyBytes)
        return refusal(413, "body too large");
    remaining_ = *length;
    // With length 0 the phase stays at head, which next() takes as a request without a body and
    // hands out at once.
    if (remaining_ > 0)
        phase_ = Phase::body;
    return std::nullopt;
}

HttpRequestParser::Next HttpRequestParser::takeRequest()
{
    std::optional<HttpServerRequest> request = std::move(request_);
    // A moved-from request has no dependable content, so it is replaced before the next head
    // appends its headers.
    request_ = {};
    phase_ = Phase::head;
    return request;
}

} // namespace qv::net
