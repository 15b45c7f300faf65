#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <cstdint>

namespace MeetingNative {

// The one error of the asynchronous business client and of the join and login parsers. Windows
// never show it raw: they word it through messageText, loginErrorText or errorText; those that
// tell a lost connection apart read its cause.
struct ApiError {
    enum class Kind {
        message,         // the client's own sentence: a bad address or answer, a missing member
        biz,             // the envelope's non-zero code with the server's message as sent
        classConference, // a meeting join landed on a class
        transport        // no answer at all: worded as the unreachable server's sentence
    };

    Kind kind = Kind::message;
    std::int64_t code = 0; // biz only
    QString text;          // the sentence (message, transport) or the server's message (biz)
    qv::Error cause;       // transport only: the HTTP client's own failure

    static ApiError message(QString text) { return {Kind::message, 0, std::move(text)}; }
    static ApiError biz(std::int64_t code, QString message) { return {Kind::biz, code, std::move(message)}; }
    static ApiError classConference() { return {Kind::classConference, 0, QString()}; }
    static ApiError transport(qv::Error cause)
    {
        QString sentence = QStringLiteral("无法连接会议服务:") + cause.message;
        return {Kind::transport, 0, std::move(sentence), std::move(cause)};
    }

    // The type an error report names for a transport failure ("HttpClientError").
    QString causeType() const { return cause.domain + QStringLiteral("Error"); }

    // The plain message: the sentence, the server's message (whatever the code), or the class text.
    QString messageText() const;
    // What a failed room operation shows: the server's message for a business error (even an
    // empty one), the client's sentence (such as an unreachable server's), else `fallback`.
    QString failureText(const QString &fallback) const;
    // The login is missing or has expired (codes 50004, 50005, 50033).
    bool requiresLogin() const;

    bool operator==(const ApiError &) const = default;
};

// The text of a failure in the SMS-code login window.
QString loginErrorText(const ApiError &error);
// The text of a failed meeting operation (joining from the meeting window).
QString errorText(const ApiError &error);

} // namespace MeetingNative
