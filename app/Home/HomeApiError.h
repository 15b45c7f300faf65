#pragma once

#include <QString>

#include <cstdint>

// The failure of one of the home window's own business calls: a text only (no answer, an unreadable
// answer, an envelope without an integer code) or the envelope's non-zero code with its message.
struct HomeApiError {
    enum class Kind { message, biz };

    Kind kind = Kind::message;
    std::int64_t code = 0; // biz only
    QString text;

    static HomeApiError message(QString text) { return {Kind::message, 0, std::move(text)}; }
    static HomeApiError biz(std::int64_t code, QString message) { return {Kind::biz, code, std::move(message)}; }

    bool operator==(const HomeApiError &) const = default;
};
