#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace qv {

// A failure as callers see it: which component (domain), a code within that domain, and a
// human-readable text. Transport errors of HttpClient use the domain "HttpClient".
struct Error {
    QString domain;
    std::int64_t code = 0;
    QString message;
    // The failing library's own status (a negative AVERROR of libavcodec); 0 when there is none.
    std::int64_t status = 0;

    bool operator==(const Error &) const = default;
};

// Either a value or an error: an Error, or the typed error of a module whose callers tell its cases
// apart (the business clients' ApiError). The one way every asynchronous call reports its outcome.
template <class T, class E = Error> class Result {
public:
    Result(T value)
        : state_(std::move(value))
    {}
    Result(E error)
        : state_(std::move(error))
    {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<T>(state_); }
    T &value() & { return std::get<T>(state_); }
    T &&value() && { return std::get<T>(std::move(state_)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<E>(state_); }

private:
    std::variant<T, E> state_;
};

template <class E> class Result<void, E> {
public:
    Result() = default;
    Result(E error)
        : error_(std::move(error))
    {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E &error() const { return *error_; }

private:
    std::optional<E> error_;
};

} // namespace qv
