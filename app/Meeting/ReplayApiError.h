#pragma once

#include <QString>

#include <cstdint>

// The one failure of the replay calls: the client's own sentence, or the envelope's non-zero code
// with the server's message ("请求失败" when it sent none).
struct ReplayApiError {
    enum class Kind { message, biz };

    Kind kind = Kind::message;
    std::int64_t code = 0; // biz only
    QString text;          // the sentence to show (message) or the server's message (biz)

    static ReplayApiError message(QString text) { return {Kind::message, 0, std::move(text)}; }
    static ReplayApiError biz(std::int64_t code, QString message) { return {Kind::biz, code, std::move(message)}; }

    bool operator==(const ReplayApiError &) const = default;
};
