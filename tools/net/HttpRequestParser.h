#pragma once

#include "tools/net/HttpServer.h"

#include <optional>

namespace qv::net {

// Reads HTTP/1.1 requests from a connection's byte stream as it arrives, in pieces of any size.
// Parsed bytes are dropped as it goes, so it holds only a partial line or header section and the
// body decoded so far; each piece is looked at once, whatever the number of pipelined requests.
class HttpRequestParser {
public:
    explicit HttpRequestParser(const HttpServerLimits &limits);

    void feed(const QByteArray &bytes);
    // Bytes fed and not yet parsed.
    qsizetype buffered() const { return buffer_.size() - pos_; }
    // Whether bytes of a request not complete yet have come, and whether its head is among them.
    bool inRequest() const { return phase_ != Phase::head || buffered() > 0; }
    bool inBody() const { return phase_ != Phase::head; }

    // The next complete request; nothing while more bytes are needed; or, when the stream cannot be
    // read further, the answer to give before closing the connection.
    using Next = Result<std::optional<HttpServerRequest>, HttpServerResponse>;
    Next next();

private:
    enum class Phase { head, body, chunkSize, chunkData, chunkEnd, trailer };

    // Where `pattern` next occurs in the unparsed bytes.
    std::optional<qsizetype> find(const char *pattern, qsizetype length);
    // Takes the header section ending at `end`; the answer when it is refused.
    std::optional<HttpServerResponse> readHead(qsizetype end);
    // The request read so far, complete, and a fresh start for the next one.
    Next takeRequest();

    HttpServerLimits limits_;
    QByteArray buffer_;
    qsizetype pos_ = 0;     // first unparsed byte of buffer_
    qsizetype scanned_ = 0; // end of the last failed find()
    Phase phase_ = Phase::head;
    HttpServerRequest request_;
    qsizetype remaining_ = 0;    // of the body or the current chunk
    qsizetype trailerBytes_ = 0; // of the trailer section so far
};

} // namespace qv::net
