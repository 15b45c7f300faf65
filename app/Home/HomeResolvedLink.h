#pragma once

#include "platform/base/Json.h"
#include "sdk/QuorvaneTypes.h"

#include <QString>

#include <cstdint>
#include <optional>

// One class seat as a short link resolves it.
struct HomeResolvedLink {
    QString server;
    QString roomId;
    Quorvane::Role role = Quorvane::Role::participant;
    QString lessonId;
    QString participantId;
    QString skuName;
    QString hostName;
    QString code;
    std::int64_t startTime = 0;               // seconds since 1970
    std::optional<std::int64_t> endTime;      // seconds since 1970
    std::optional<std::int64_t> classEndAt;   // seconds since 1970
    std::optional<std::int64_t> joinDeadline; // seconds since 1970

    // From the resolution reply's data: nothing without a non-empty "roomId" or with a "role"
    // other than exactly "HOST" or "PARTICIPANT". `defaultServer` stands in for a missing "server".
    static std::optional<HomeResolvedLink> parse(const qv::json::Json &data, const QString &defaultServer);

    // The uid this seat joins with: of the lesson id for a host, of the participant id otherwise.
    std::uint32_t uid() const;

    bool operator==(const HomeResolvedLink &) const = default;
};

// The room uid of an id: a decimal id in 1 ... 2,000,000,000 as it is, else the CRC-32 of the
// blank-trimmed text masked to 31 bits, 1 in place of 0.
std::uint32_t hostUid(const QString &id);
// The standard CRC-32 (reflected 0xEDB88320) of the text's UTF-8 bytes.
std::uint32_t crc32(const QString &text);
